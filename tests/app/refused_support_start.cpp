// A support library that refuses to start, in place of the real start, for the program's test.
#include "app/support_library.h"

bool support_start()
{
	return false;
}

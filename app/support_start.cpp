// Kept apart from the rest of the support library so that a test build of the program can put a
// refusing start in its place.
#include "app/support_library.h"

#include <tbox/tbox.h>

namespace {

// Small mode without the debug bit: the library's small release mode.
constexpr tb_size_t kSmallReleaseMode = 2;
constexpr tb_hize_t kBuildStamp = 202103080932ull;

} // namespace

bool support_start()
{
	return tb_init_(tb_null, tb_null, kSmallReleaseMode, kBuildStamp);
}

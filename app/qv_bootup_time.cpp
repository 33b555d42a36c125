// The boot-up timer, as the client library's callers reach it.
#include "qv_device.h"
#include "vov_system_util.h"

extern "C" int Qv_GetBootupTime(const char *tag)
{
	return get_bootup_timer(tag);
}

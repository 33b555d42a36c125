// The public bind calls: argument checks, then the bind operations.
#include "src/vov/core/module/bind.h"
#include "src/vov/core/system_log.h"
#include "vov_system.h"

using namespace vov;

// Returns -1 from the function that uses it, so it fits only functions returning a number. TEXT
// needs exactly one %s, which __func__ fills with that function's name.
#define CHECK_CELL(cell, text)                                                                     \
	do {                                                                                       \
		if (!(cell)) {                                                                     \
			VOV_LOG(VOV_LOG_ERROR, kSystemTag, text, __func__);                        \
			return -1;                                                                 \
		}                                                                                  \
	} while (0)
#define NO_SRC "%s(): src channel is NULL\n"
#define NO_DST "%s(): dst channel is NULL\n"

extern "C" {

int VOV_System_Bind(BindCell *src, BindCell *dst)
{
	// The first failed check returns, so with both cells null only the source is logged.
	CHECK_CELL(src, NO_SRC);
	CHECK_CELL(dst, NO_DST);
	return system_bind(src, dst);
}

int VOV_System_UnBind(BindCell *src, BindCell *dst)
{
	CHECK_CELL(src, NO_SRC);
	CHECK_CELL(dst, NO_DST);
	return system_unbind(src, dst);
}

// The destination comes first here, the reverse of bind and unbind, and both are plain BindCell
// pointers, so the compiler accepts swapped arguments.
int VOV_System_GetBindbyDest(BindCell *dst, BindCell *src)
{
	CHECK_CELL(dst, NO_DST);
	CHECK_CELL(src, NO_SRC);
	return system_get_bind_src(dst, src);
}

} // extern "C"

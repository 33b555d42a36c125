#define __tb_prefix__ "upg"

#include "app/support_library.h"

#include <cstdarg>
#include <cstdio>

#include <tbox/tbox.h>

void support_stop()
{
	tb_exit();
}

void support_trace_line(const char *format, ...)
{
	// The printer takes the formatted text as its one argument, so the caller's format never
	// meets the printer's own directives.
	char text[512];
	va_list args;
	va_start(args, format);
	std::vsnprintf(text, sizeof text, format, args);
	va_end(args);
	tb_trace_i("%s", text);
}

bool support_file_exists(const char *path)
{
	tb_file_info_t info;
	return tb_file_info(path, &info);
}

void support_sleep_seconds(unsigned seconds)
{
	tb_sleep(seconds);
}

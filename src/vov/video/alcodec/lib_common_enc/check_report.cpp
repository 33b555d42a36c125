/*
 * Both variadic functions pass their arguments to one printer, which skips output without a
 * stream; counting happens separately, before printing.
 */
#include "src/vov/video/alcodec/lib_common_enc/check_report.h"

namespace alcodec {

void CheckReport::print(const char *pFormat, va_list args)
{
	if (out_)
		std::vfprintf(out_, pFormat, args);
}

void CheckReport::count(const char *pFormat, ...)
{
	++count_;
	va_list args;
	va_start(args, pFormat);
	print(pFormat, args);
	va_end(args);
}

void CheckReport::tell(const char *pFormat, ...)
{
	va_list args;
	va_start(args, pFormat);
	print(pFormat, args);
	va_end(args);
}

} // namespace alcodec

// Names of the VOV pixel-format codes.
#include "vov_system_util.h"

// The code is the table index, so 10 gives "NV12" and the order of entries must not change. Null
// comes back for codes outside 0 to 35 and for the two unnamed ones, so test before printing.
extern "C" const char *get_pixfmt_name(int code)
{
	// Codes 34 and 35 exist without a name.
	static const char *const names[36] = {
	        "YUV420Planar", "YUYV422",  "UYVY422",   "YUV422P",   "YUV444P",  "YUV410P",
	        "YUV411P",      "GRAY8",    "MONOWHITE", "MONOBLACK", "NV12",     "NV21",
	        "RGB24",        "BGR24",    "ARGB",      "RGBA",      "ABGR",     "BGRA",
	        "RGB565BE",     "RGB565LE", "RGB555BE",  "RGB555LE",  "BGR565BE", "BGR565LE",
	        "BGR555BE",     "BGR555LE", "0RGB",      "RGB0",      "0BGR",     "BGR0",
	        "BGGR8",        "RGGB8",    "GBRG8",     "GRBG8",     nullptr,    nullptr,
	};
	if (code < 0 || code >= 36)
		return nullptr;
	return names[code];
}

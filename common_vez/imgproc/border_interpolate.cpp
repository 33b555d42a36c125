// Border interpolation: where a coordinate outside a line of pixels takes its value from.
#include <cstdint>
#include <cstdio>

#include "vez/filter_engine.hpp"

namespace vez {

int interpolateBorder(int p, int len, int borderType)
{
	if ((unsigned)p < (unsigned)len)
		return p;
	switch (borderType) {
	case BORDER_CONSTANT:
		return -1;
	case BORDER_REPLICATE:
		return p < 0 ? 0 : len - 1;
	case BORDER_REFLECT:
	case BORDER_MIRROR: {
		if (len == 1)
			return 0;
		const int delta = borderType == BORDER_MIRROR;
		// Coordinates many lengths away bounce until they land inside.
		do {
			if (p < 0)
				p = -(p + 1) + delta;
			else
				p = len - 1 - (p - len) - delta;
		} while ((unsigned)p >= (unsigned)len);
		return p;
	}
	case BORDER_WRAP:
		// In 64 bits: a coordinate near INT_MIN would wrap the sum.
		if (p < 0)
			p = (int)(p + ((int64_t)len - p - 1) / len * len);
		if (p >= len)
			p %= len;
		return p;
	default:
		std::puts("error  VEZ_StsBadArg :Unknown/unsupported border type");
		return p;
	}
}

} // namespace vez

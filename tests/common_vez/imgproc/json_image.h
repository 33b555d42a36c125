// Images as JSON for the numpy and scipy oracles: the elements row by row, channels interleaved,
// and the numpy dtype of a depth.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "vez/core.hpp"

namespace imgproc_test {

inline std::string elements(const vez::Mat &m)
{
	std::string out = "[";
	const int n = m.cols * m.channels();
	// The longest text is a double such as -1.2345678901234567e-308, 24 characters, so 40 leave
	// room.
	char text[40];
	for (int y = 0; y < m.rows; y++)
		for (int i = 0; i < n; i++) {
			// The row's address is asked for anew, so a region whose rows lie apart in memory
			// prints correctly.
			const uint8_t *row = m.ptr(y);
			switch (m.depth()) {
			case VEZ_8U:
				std::snprintf(text, sizeof text, "%d", row[i]);
				break;
			case VEZ_16U:
				std::snprintf(text, sizeof text, "%d", ((const uint16_t *)row)[i]);
				break;
			case VEZ_16S:
				std::snprintf(text, sizeof text, "%d", ((const int16_t *)row)[i]);
				break;
			case VEZ_32S:
				std::snprintf(text, sizeof text, "%d", ((const int32_t *)row)[i]);
				break;
			case VEZ_32F:
				// Nine significant digits bring a float back exactly; a double needs seventeen.
				std::snprintf(text, sizeof text, "%.9g", ((const float *)row)[i]);
				break;
			// Meant for 64F; another depth would be read as doubles, so a new one needs its own
			// case.
			default:
				std::snprintf(text, sizeof text, "%.17g", ((const double *)row)[i]);
				break;
			}
			out += (y || i ? "," : "") + std::string(text);
		}
	return out + "]";
}

inline const char *dtype(int depth)
{
	switch (depth) {
	case VEZ_8U:
		return "uint8";
	case VEZ_16U:
		return "uint16";
	case VEZ_16S:
		return "int16";
	case VEZ_32S:
		return "int32";
	case VEZ_32F:
		return "float32";
	// Every depth not listed, -1 included, ends here.
	default:
		return "float64";
	}
}

} // namespace imgproc_test

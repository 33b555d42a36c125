// The VUI values both codecs share: aspect-ratio tables, the HRD's value/scale split and the
// reduction of timing fractions.
#include <gtest/gtest.h>

#include "src/vov/video/alcodec/lib_encode/vui_utils.h"

namespace {

struct AspectRow {
	uint32_t width, height, mode;
	uint8_t present, idc;
	uint16_t sar_width, sar_height;
};

TEST(VuiUtils, AspectRatioTables)
{
	// Mode 0 goes by the picture size, while modes 2, 3 and 5 aim at 4:3, 16:9 and 1:1 displays.
	// For 1000x600 in mode 3, 16 * 600 over 9 * 1000 is 9600/9000, which reduces to 16/15 and is
	// sent as idc 255 with explicit sizes.
	const AspectRow rows[] = {
	        {1920, 1080, 0, 1, 1, 0, 0},  {1280, 720, 0, 1, 1, 0, 0},
	        {720, 576, 0, 1, 2, 0, 0},    {720, 480, 0, 1, 3, 0, 0},
	        {1440, 1080, 0, 1, 14, 0, 0}, {1440, 1080, 2, 1, 1, 0, 0},
	        {960, 1080, 0, 1, 16, 0, 0},  {352, 480, 3, 1, 8, 0, 0},
	        {352, 480, 0, 1, 7, 0, 0},    {528, 576, 3, 1, 12, 0, 0},
	        {1000, 600, 0, 0, 0, 0, 0},   {1000, 600, 3, 1, 255, 16, 15},
	        {1000, 600, 2, 1, 255, 4, 5}, {1000, 600, 5, 1, 255, 3, 5},
	        {800, 600, 2, 1, 1, 0, 0},    {1920, 1080, 4, 0, 0, 0, 0},
	        {1000, 600, 1, 1, 1, 0, 0},
	};
	for (const AspectRow &row : rows) {
		TVuiParam vui{};
		// A stale value, so the rows that expect 0 show the field is rewritten even when no ratio
		// is present.
		vui.sar_width = 77;
		AL_UpdateAspectRatio(&vui, row.width, row.height, row.mode);
		SCOPED_TRACE(testing::Message()
		             << row.width << "x" << row.height << " mode " << row.mode);
		EXPECT_EQ(vui.aspect_ratio_info_present_flag, row.present);
		EXPECT_EQ(vui.aspect_ratio_idc, row.idc);
		EXPECT_EQ(vui.sar_width, row.sar_width);
		EXPECT_EQ(vui.sar_height, row.sar_height);
	}
}

TEST(VuiUtils, HrdScaleSplitsTrailingZeros)
{
	// 62500 is 15625 * 4, which gives scale 2 and 15625 - 1. 0x80000000 has 31 trailing zeros, but
	// the scale stops at 15 and leaves 0x10000 - 1.
	struct {
		uint32_t value, minus1;
		uint8_t scale;
	} rows[] = {
	        {62500, 15624, 2},
	        {1, 0, 0},
	        {3, 2, 0},
	        {0x80000000, 0xFFFF, 15},
	        // Below one unit: the smallest value, never 0xFFFFFFFF.
	        {0, 0, 0},
	};
	for (auto &row : rows) {
		uint32_t value = row.value;
		uint8_t scale = 99;
		ComputeHrdScale(&value, &scale);
		EXPECT_EQ(value, row.minus1) << row.value;
		EXPECT_EQ(scale, row.scale) << row.value;
	}
}

TEST(VuiUtils, ReduceFractionByCommonPrimes)
{
	// 9600/9000 loses its common factor 600, made of the primes 2, 3 and 5, but a shared 29 stays:
	// the result is not always in lowest terms.
	struct {
		uint32_t n, d, rn, rd;
	} rows[] = {
	        {50000, 1000, 50, 1},
	        {60000, 1001, 60000, 1001},
	        {9600, 9000, 16, 15},
	        {29 * 31, 29 * 2, 29 * 31, 29 * 2},
	        // A zero term, as a zero frame rate gives, ends at once.
	        {0, 1000, 0, 1000},
	        {1000, 0, 1000, 0},
	};
	for (auto &row : rows) {
		uint32_t n = row.n, d = row.d;
		ReduceFraction(&n, &d);
		EXPECT_EQ(n, row.rn);
		EXPECT_EQ(d, row.rd);
	}
}

} // namespace

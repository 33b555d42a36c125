// The core budget, and the stream-size table areas each core writes for each slice.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_budget.h"

namespace {

// Compares the cores' capacity, width limits, loads and core counts with worked numbers, then
// sweeps the layout of the stream-size table over many picture shapes. In the sweeps each core and
// slice gets an area that starts at the offset function's answer and is as long as the words
// counted in the test. expect_disjoint_inside then holds those areas against the size given by the
// matching allocation function.
TEST(CoreBudget, CapacityOfTheCores)
{
	TCoreBudget encoder, jpeg, hevc;
	AL_CoreBudget_InitCodec(&encoder, 800000000, AL_CODEC_AVC);
	AL_CoreBudget_InitCodec(&jpeg, 800000000, AL_CODEC_JPEG);
	AL_CoreBudget_InitCodec(&hevc, 800000000, AL_CODEC_HEVC);
	EXPECT_EQ(encoder.iCapacity, 211764);
	EXPECT_EQ(encoder.iMinWidth, 0);
	EXPECT_EQ(encoder.iMaxWidth, 2592);
	EXPECT_EQ(jpeg.iCapacity, 468750);
	EXPECT_EQ(jpeg.iMaxWidth, 16384);
	EXPECT_EQ(hevc.iMinWidth, 256);
}

TEST(CoreBudget, LoadsAndCores)
{
	TCoreBudget avc, hevc;
	AL_CoreBudget_InitCodec(&avc, 800000000, AL_CODEC_AVC);
	AL_CoreBudget_InitCodec(&hevc, 800000000, AL_CODEC_HEVC);
	// 1920 x 1080 is 60 x 34 blocks of 32 pixels, with a partial row counted whole: 2040 x 30 =
	// 61200.
	EXPECT_EQ(AL_GetBlocksPerSecond(1920, 1080, 30000, 1000), 61200u);
	EXPECT_EQ(AL_CoreBudget_GetLoad(&avc, 0, 1920, 1080, 30, 1000), 61200u);
	// 29.97 pictures per second rounds up.
	EXPECT_EQ(AL_GetBlocksPerSecond(1920, 1080, 30000, 1001), 61139u);
	// A zero divisor gives a load of 0.
	EXPECT_EQ(AL_GetBlocksPerSecond(1920, 1080, 30000, 0), 0u);
	// 8192 x 8192 at 65535 pictures per second: the load passes 32 bits and saturates.
	EXPECT_EQ(AL_GetBlocksPerSecond(8192, 8192, 65535000, 1), 0xFFFFFFFFu);

	EXPECT_EQ(AL_CoreBudget_GetRequiredCores(&avc, 1920, 1080, 30000, 1000), 1);
	// 2040 blocks x 120 = 244800, more than one core's 211764.
	EXPECT_EQ(AL_CoreBudget_GetRequiredCores(&avc, 1920, 1080, 120000, 1000), 2);
	// Here the width decides: 3840 is over the 2592 one core takes, so two cores are needed even
	// when the load is 0.
	EXPECT_EQ(AL_CoreBudget_GetRequiredCores(&avc, 3840, 64, 1000, 1000), 2);
	EXPECT_EQ(AL_CoreBudget_GetRequiredCores(&avc, 3840, 64, 1000, 0), 2);

	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	TEncChanParam &ch = settings.tChParam[0];
	ch.uEncWidth = 640;
	ch.uEncHeight = 8192;
	ch.tRCParam.uFrameRate = 240;
	// 20 x 256 blocks x 240 = 1228800, about 5.8 times a core's capacity, hence 6. HEVC wants 256
	// pixels for each core and 640 has room for two; AVC has no such minimum.
	EXPECT_EQ(AL_CoreBudget_GetRequiredCores(&hevc, 640, 8192, 240000, 1000), 6);
	EXPECT_EQ(AL_CoreBudget_GetNumCore(&hevc, &ch), 2);
	EXPECT_EQ(AL_CoreBudget_GetNumCore(&avc, &ch), 6);
	// At 200 pixels not even one minimum width fits, yet the answer does not drop below one core.
	ch.uEncWidth = 200;
	EXPECT_EQ(AL_CoreBudget_GetNumCore(&hevc, &ch), 1);
}

TEST(CoreBudget, MinimumCtbsPerCore)
{
	// ctb is the width in CTBs shared among the cores and rounded up: 1920 / 64 = 30 over 4 cores
	// gives 8. fits asks that the cores' minimum parts end inside the picture, so 480 fails
	// although its rounded share equals the minimum.
	struct Case {
		int width, cores;
		uint8_t log2_ctb;
		bool fits;
		int min_ctb, ctb;
	} cases[] = {
	        {1920, 2, 5, true, 4, 30},
	        {200, 2, 5, false, 4, 4}, // the minimum parts end at 256 > 224
	        {128, 1, 5, true, 4, 4},
	        {96, 1, 5, false, 4, 3},
	        {1920, 4, 6, true, 3, 8},
	        {80, 1, 4, true, 5, 5},
	        {512, 4, 5, true, 4, 4},
	        {480, 4, 5, false, 4, 4},  // 480 < 512
	        {1920, 2, 3, false, 0, 0}, // no such CTB size
	};
	for (const Case &c : cases) {
		// Starting at -1 shows that both fields are written even when the call returns false.
		TCtbPerCore ctb = {-1, -1};
		EXPECT_EQ(CheckMinCtbPerCore(c.width, c.cores, c.log2_ctb, &ctb), c.fits)
		        << c.width << " " << c.cores;
		EXPECT_EQ(ctb.iMinCtbPerCore, c.min_ctb) << c.width << " " << c.cores;
		EXPECT_EQ(ctb.iCtbPerCore, c.ctb) << c.width << " " << c.cores;
		// The output may be null when just the answer is wanted.
		EXPECT_EQ(CheckMinCtbPerCore(c.width, c.cores, c.log2_ctb, nullptr), c.fits);
	}
}

// The areas of a stream-size table: the bytes [begin, end) core a writes for slice b.
struct Area {
	uint64_t begin, end;
	int core, slice;
};

void expect_disjoint_inside(std::vector<Area> areas, uint64_t table, const char *mode, int w, int h,
                            int s, int n)
{
	// Once the areas are sorted by start, comparing neighbours is enough to rule out an overlap
	// between any two.
	std::sort(areas.begin(), areas.end(),
	          [](const Area &x, const Area &y) { return x.begin < y.begin; });
	for (size_t i = 0; i < areas.size(); i++) {
		const Area &area = areas[i];
		ASSERT_LE(area.end, table)
		        << mode << " W " << w << " H " << h << " S " << s << " n " << n << " core "
		        << area.core << " slice " << area.slice;
		if (i > 0) {
			ASSERT_LE(areas[i - 1].end, area.begin)
			        << mode << " W " << w << " H " << h << " S " << s << " n " << n
			        << " core " << area.core << " slice " << area.slice;
		}
	}
}

std::vector<int> heights()
{
	std::vector<int> values;
	for (int h = 1; h <= 48; h++)
		values.push_back(h);
	for (int h : {63, 64, 65, 127, 128, 129, 255, 256, 257, 511, 1000, 1023, 2047, 2048})
		values.push_back(h);
	return values;
}

// More slices than rows would leave a slice without a row, so those counts are left out.
std::vector<int> slice_counts(int h)
{
	std::vector<int> values;
	for (int s : {1, 2, 3, 4, 5, 7, 8, 9, 16, 31, 32, 33, 64, 100, 127, 199, 200})
		if (s <= h)
			values.push_back(s);
	return values;
}

TEST(StreamSizeTable, WavefrontAreasFitTheirTableAndNeverOverlap)
{
	for (int h : heights())
		for (int s : slice_counts(h))
			for (int n = 1; n <= 4; n++) {
				uint64_t table = AL_GetAllocSize_SliceRows(h, s, n);
				std::vector<Area> areas;
				for (int b = 0; b < s; b++) {
					// A slice's rows with its bounds rounded out to multiples
					// of n; each core runs every n-th row, one word each.
					uint64_t r0 = uint64_t(h) * b / s,
					         r1 = uint64_t(h) * (b + 1) / s;
					// For 5 rows, 2 slices and 4 cores, slice 1 has rows 2 to 4. Its bounds widen
					// to 0 and 8, so each core writes 2 words, 8 bytes.
					uint64_t rows = (r1 + n - 1) / n * n - r0 / n * n;
					for (int a = 0; a < n; a++) {
						uint64_t begin = AL_GetStreamSizeTableOffset(
						        1, h, s, n, false, true, a, b);
						areas.push_back(
						        {begin, begin + 4 * rows / n, a, b});
					}
				}
				expect_disjoint_inside(areas, table, "wpp", 1, h, s, n);
				// A failed ASSERT returns from the helper alone, so the sweep has to stop itself.
				if (HasFatalFailure())
					return;
			}
}

TEST(StreamSizeTable, SliceSizeAreasFitTheirTableAndNeverOverlap)
{
	for (int h : heights())
		for (int s : slice_counts(h))
			for (int n = 1; n <= 4; n++)
				for (int w : {1, 2, 3, 4, 5, 16, 17, 60, 81}) {
					// Shapes too narrow for the cores are skipped, such as 5 LCUs on 2 cores that
					// need 4 each.
					if (!CheckMinCtbPerCore(32 * w, n, 5, nullptr))
						continue;
					uint64_t table =
					        AL_GetAllocSize_SliceLcus(32 * w, 32 * h, s, n, 5);
					std::vector<Area> areas;
					for (int b = 0; b < s; b++) {
						uint64_t r0 = uint64_t(h) * b / s,
						         r1 = uint64_t(h) * (b + 1) / s;
						// One word per LCU of the core's share of the
						// slice.
						uint64_t share = (w * (r1 - r0) + n - 1) / n;
						// 17 LCUs in one row on 4 cores give (17 + 3) / 4 = 5 words, so each
						// core's area is taken as 20 bytes.
						for (int a = 0; a < n; a++) {
							uint64_t begin =
							        AL_GetStreamSizeTableOffset(
							                w, h, s, n, true, false, a,
							                b);
							areas.push_back(
							        {begin, begin + 4 * share, a, b});
						}
					}
					expect_disjoint_inside(areas, table, "slice size", w, h, s,
					                       n);
					if (HasFatalFailure())
						return;
				}
}

TEST(StreamSizeTable, NoTableWithoutSliceSizeOrWavefronts)
{
	// With both modes off the offset is 0 even for core 1 and slice 3.
	EXPECT_EQ(AL_GetStreamSizeTableOffset(60, 34, 4, 2, false, false, 1, 3), 0u);
}

} // namespace

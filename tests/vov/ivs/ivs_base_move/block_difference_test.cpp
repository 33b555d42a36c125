// The block difference on hand-made images: both paths give the documented maps, the scalar one
// prints its count of changed blocks once per call, and refused arguments leave the map alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/vov/ivs/ivs_base_move/block_image.h"

namespace {

using zercam::test::block_map;
using zercam::test::BlockImage;
using zercam::test::printed_by;

// Holds the scalar and the vector path of `sad` to one table of expected maps, so that the two
// cannot drift apart. Each row edits an image that starts equal to its reference; the threshold
// and the 3x3 minimum decide which differences survive, and a map byte is the sum over one 8x8
// block modulo 256. `MergeBaseErode3_8u` is also called directly, to check the per-pixel values
// before they are summed. The remaining tests cover refusals, which return -1 and are told apart
// by their printed text.
struct Example {
	const char *name;
	int width, height, threshold;
	// Changes the current image (the reference stays at 100 everywhere).
	void (*change)(BlockImage &cur);
	// Map bytes that are not 0, as (row, column, value).
	std::vector<std::vector<int>> expected;
};

// clang-format off
const Example kExamples[] = {
        {"identical", 32, 16, 30, [](BlockImage &) {}, {}},
        {"one pixel of any difference", 32, 16, 0, [](BlockImage &cur) { cur.at(5, 5) = 255; }, {}},
        {"3x3 square of 40 at 30: only its centre stays", 32, 16, 30, [](BlockImage &cur) { cur.fill(2, 10, 3, 3, 140); }, {{0, 1, 40}}},
        {"whole block of 4 at 0 sums to 256", 16, 16, 0, [](BlockImage &cur) { cur.fill(0, 0, 16, 16, 104); }, {{0, 0, 0}, {0, 1, 0}}},
        {"whole block of 5 at 0 sums to 320", 8, 8, 0, [](BlockImage &cur) { cur.fill(0, 0, 8, 8, 95); }, {{0, 0, 64}}},
        // Three columns of the first two rows: row -1 repeats row 0, so (0, 3) keeps 60.
        {"the first row is repeated above", 24, 8, 50, [](BlockImage &cur) { cur.fill(0, 2, 2, 3, 160); }, {{0, 0, 60}}},
        {"the last column is repeated right", 24, 8, 50, [](BlockImage &cur) { cur.fill(3, 22, 3, 2, 40); }, {{0, 2, 60}}},
        {"below the threshold", 16, 8, 61, [](BlockImage &cur) { cur.fill(0, 0, 8, 16, 160); }, {}},
        {"a threshold above 255 keeps nothing", 16, 8, 300, [](BlockImage &cur) { cur.fill(0, 0, 8, 16, 255); }, {}},
        {"a negative threshold keeps every difference", 16, 8, -5, [](BlockImage &cur) { cur.fill(0, 0, 8, 16, 101); }, {{0, 0, 64}, {0, 1, 64}}},
        // Rows 33..39 of the last block row keep 20 (row 32 touches an unchanged row).
        {"40 rows give five map rows", 8, 40, 10, [](BlockImage &cur) { cur.fill(32, 0, 8, 8, 120); }, {{4, 0, 7 * 8 * 20 % 256}}},
};
// clang-format on

class BlockDifferenceExample : public testing::TestWithParam<int> {};

TEST_P(BlockDifferenceExample, BothPathsGiveTheMap)
{
	const Example &e = kExamples[GetParam()];
	for (int simd : {0, 1}) {
		SCOPED_TRACE(std::string(e.name) + (simd ? ", vector path" : ", scalar path"));
		BlockImage cur(e.width, e.height, 100), ref(e.width, e.height, 100);
		e.change(cur);
		// Both outputs start with non-zero filler, made afresh for each path, so old contents that
		// leak into the result, or blocks left unwritten, break the comparison.
		BlockImage work(e.width, e.height, 7), map = block_map(e.width, e.height);
		int result = -2;
		const std::string out = printed_by([&] {
			result = sad(cur.desc(), ref.desc(), work.desc(), map.desc(), 0,
			             e.threshold, simd);
		});
		ASSERT_EQ(result, 0);
		// Blocks a row does not list must have been written as 0, not merely left alone.
		BlockImage want = block_map(e.width, e.height, 0);
		int changed = 0;
		for (const auto &byte : e.expected) {
			want.at(byte[0], byte[1]) = static_cast<uint8_t>(byte[2]);
			// Counts the stored byte, after the wrap: a block of 4s sums to 64 * 4 = 256, is
			// stored as 0 and does not count, while 5s give 320, stored as 64, and count.
			changed += byte[2] != 0;
		}
		EXPECT_EQ(map.bytes, want.bytes);
		EXPECT_EQ(out, simd ? "" : "total_count:  " + std::to_string(changed) + "\n");
	}
}

// The parameter is an index into the table, so a new row runs without further changes here.
INSTANTIATE_TEST_SUITE_P(Examples, BlockDifferenceExample,
                         testing::Range(0, static_cast<int>(std::size(kExamples))));

TEST(BlockDifference, ThePerPixelImageKeepsTheSmallestNeighbourAndEdgesRepeat)
{
	// A 4x4 square whose differences grow to the right: each inner pixel keeps the smallest
	// difference of its 3x3 neighbourhood.
	for (int simd : {0, 1}) {
		SCOPED_TRACE(simd);
		// The filler 9 is no multiple of 6, so a pixel that was never written cannot match.
		BlockImage cur(40, 8, 0), ref(40, 8, 0), work(40, 8, 9);
		for (int y = 0; y < 8; y++)
			for (int x = 0; x < 40; x++)
				cur.at(y, x) = static_cast<uint8_t>(x * 6);
		MergeBaseErode3_8u(cur.desc(), ref.desc(), work.desc(), 7, simd);
		for (int y = 0; y < 8; y++) {
			for (int x = 0; x < 40; x++) {
				// The smallest neighbour is the one to the left. At x = 2 it is 6, below the
				// threshold 7, so 0 remains; at x = 3 it is 12 and stays. Column 0 repeats itself
				// and gives 0.
				const int want = x <= 2 ? 0 : (x - 1) * 6;
				ASSERT_EQ(work.at(y, x), want) << y << "," << x;
			}
		}
	}
}

TEST(BlockDifference, RefusedArgumentsPrintTheirLineAndLeaveTheMap)
{
	struct Case {
		const char *name;
		int cur_width, cur_height, ref_width, ref_height, mode;
		bool null_ref;
		const char *line; // the printed line after "sad: <line>: invalid parameter error"
	};
	// clang-format off
	const Case cases[] = {
	        {"null reference", 16, 16, 16, 16, 0, true, ": input data pointer is NULL: "},
	        {"sizes differ", 16, 16, 16, 24, 0, false, ": Size of src1 is different from Size of src2\n"},
	        {"mode 1", 16, 16, 16, 16, 1, false, ":Mode out of range\n"},
	        {"36 rows", 16, 36, 16, 36, 0, false, ": src.width MOD 8 or src.height MOD 8 is not equal to 0\n"},
	        {"12 columns", 12, 16, 12, 16, 0, false, ": src.width MOD 8 or src.height MOD 8 is not equal to 0\n"},
	};
	// clang-format on
	for (const Case &c : cases) {
		for (int simd : {0, 1}) {
			SCOPED_TRACE(std::string(c.name) + (simd ? " vector" : " scalar"));
			// Every pixel differs by 199 and the threshold is 0, so a call that was wrongly
			// accepted would store 64 * 199 % 256 = 192 over the 0xA5 bytes.
			BlockImage cur(c.cur_width, c.cur_height, 1),
			        ref(c.ref_width, c.ref_height, 200);
			BlockImage work(c.cur_width, c.cur_height), map(4, 8, 0xA5);
			base_move_image_t ref_desc = ref.desc();
			if (c.null_ref)
				ref_desc.data = nullptr;
			int result = 0;
			const std::string out = printed_by([&] {
				result = sad(cur.desc(), ref_desc, work.desc(), map.desc(), c.mode,
				             0, simd);
			});
			EXPECT_EQ(result, -1);
			// A search limited to position 0 is a prefix test; the line number that follows is
			// left unchecked, so edits to the source do not break this.
			EXPECT_EQ(out.rfind("sad: ", 0), 0u) << out;
			EXPECT_NE(out.find(std::string("invalid parameter error") + c.line),
			          std::string::npos)
			        << out;
			EXPECT_EQ(map.bytes, std::vector<uint8_t>(map.bytes.size(), 0xA5));
		}
	}
}

TEST(BlockDifference, TheNullLineNamesTheCurrentReferenceAndMapPointers)
{
	BlockImage cur(8, 8), work(8, 8), map(1, 1);
	// This descriptor also has zero sizes, so the expected text requires the null check to come
	// before the size comparison.
	base_move_image_t none{};
	const std::string out = printed_by(
	        [&] { EXPECT_EQ(sad(cur.desc(), none, work.desc(), map.desc(), 0, 0, 0), -1); });
	char want[160];
	// Formatting with %p here as well avoids assuming how the C library spells a null pointer.
	std::snprintf(want, sizeof(want),
	              ": invalid parameter error: input data pointer is NULL: %p ,%p, %p\n",
	              static_cast<void *>(cur.bytes.data()), static_cast<void *>(nullptr),
	              static_cast<void *>(map.bytes.data()));
	EXPECT_NE(out.find(want), std::string::npos) << out;
}

} // namespace

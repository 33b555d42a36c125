/*
 * Checks the 16-byte index patterns that buildShufflePattern writes for a type and a save type.
 * The build helper prefills its buffer with a marker, so the same helper serves both the
 * comparison with expected patterns and the proof that rejected arguments write nothing. One test
 * also feeds a pattern to shuffle2 to tie the indices to real data.
 */
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common_vez/core/vez2.h"
#include "tests/support/capture.h"
#include "vez/shuffle_pattern.hpp"

namespace {

using zercam::test::printed_by;
using Pattern = std::array<uint8_t, 16>;

// The 0xEE fill is larger than any index in the expected patterns, so a byte left unwritten cannot
// pass for a valid one.
Pattern build(int type, int save)
{
	alignas(16) Pattern p;
	p.fill(0xEE);
	vez::buildShufflePattern(p.data(), (uint8_t)type, (uint8_t)save);
	return p;
}

TEST(ShufflePatternTest, TheFourteenPatterns)
{
	// Types 0 and 1 are listed with LOW alone because they ignore the save type; the other six
	// appear with both, which makes fourteen.
	const struct {
		int type;
		int save;
		Pattern bytes;
	} cases[] = {
	        {0, vez::LOW, {0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29}},
	        {1, vez::LOW, {0, 2, 8, 10, 16, 18, 24, 26, 1, 3, 9, 11, 17, 19, 25, 27}},
	        {2, vez::LOW, {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
	        {2, vez::HIGH, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
	        {3, vez::LOW, {16, 18, 17, 19, 20, 22, 21, 23, 24, 26, 25, 27, 28, 30, 29, 31}},
	        {3, vez::HIGH, {0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15}},
	        {4, vez::LOW, {30, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29}},
	        {4, vez::HIGH, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 1}},
	        {5, vez::LOW, {28, 30, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27}},
	        {5, vez::HIGH, {4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 1, 3}},
	        {6, vez::LOW, {26, 28, 30, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25}},
	        {6, vez::HIGH, {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 1, 3, 5}},
	        {7, vez::LOW, {24, 26, 28, 30, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23}},
	        {7, vez::HIGH, {8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 1, 3, 5, 7}},
	};
	for (const auto &c : cases)
		EXPECT_EQ(build(c.type, c.save), c.bytes)
		        << "type " << c.type << " save " << c.save;
}

TEST(ShufflePatternTest, TypesZeroAndOneIgnoreSaveType)
{
	for (int type : {0, 1})
		for (int save : {1, 2, 7, 255})
			EXPECT_EQ(build(type, save), build(type, vez::LOW)) << type << " " << save;
}

TEST(ShufflePatternTest, TypeTwoLowReturnsTheSecondSource)
{
	alignas(16) uint8_t a[16], b[16], out[16];
	for (int i = 0; i < 16; i++) {
		a[i] = (uint8_t)i;
		// The two sources share no value, 0 to 15 against 0xA0 to 0xAF, so a byte picked from the
		// wrong one shows up.
		b[i] = (uint8_t)(0xA0 + i);
	}
	const Pattern p = build(2, vez::LOW);
	namespace v2 = vez::v2;
	v2::store(v2::shuffle2(v2::load_u8(a), v2::load_u8(b), v2::load_u8(p.data())), out);
	EXPECT_EQ(0, memcmp(out, b, 16));
}

TEST(ShufflePatternTest, BadArgumentsPrintTheirLineAndWriteNothing)
{
	// For type 255 with save 9 both arguments are bad, and the save type message is the one
	// printed. With a valid save type, the text for an unknown type depends on whether it is LOW
	// or HIGH.
	const struct {
		int type;
		int save;
		const char *line;
	} cases[] = {
	        {2, 2, "undefined operator:save_type is neither LOW nor HIGH\n"},
	        {255, 9, "undefined operator:save_type is neither LOW nor HIGH\n"},
	        {8, vez::LOW, "undefined operator type\n"},
	        {8, vez::HIGH, "undefined operator\n"},
	        {200, vez::HIGH, "undefined operator\n"},
	};
	for (const auto &c : cases) {
		Pattern p;
		const std::string out = printed_by([&] { p = build(c.type, c.save); });
		EXPECT_EQ(out, c.line) << c.type << " " << c.save;
		Pattern untouched;
		untouched.fill(0xEE);
		EXPECT_EQ(p, untouched);
	}
}

} // namespace

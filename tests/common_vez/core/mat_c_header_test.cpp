// vez::Mat and the plain header VezMat: both conversions and the header check.
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/capture.h"
#include "vez/core.hpp"

namespace {

using vez::Mat;
using zercam::test::printed_by;

constexpr const char *kBadFlag =
        " VEZ_StsBadFlag :Unrecognized or unsupported array type,please add code\n";
constexpr const char *kNullArray = "VEZ_StsNullPtr :NULL array pointer is passed\n";

TEST(MatCHeaderTest, MatToPlainHeader)
{
	const Mat m(3, 4, VEZ_8UC1);
	const VezMat h = m;
	// Signature 0x4242 in the upper half, the continuity bit 0x4000, and 0 for the type VEZ_8UC1.
	EXPECT_EQ((unsigned)h.type, 0x42424000u);
	EXPECT_EQ(h.step, 4);
	EXPECT_EQ(h.rows, 3);
	EXPECT_EQ(h.cols, 4);
	EXPECT_EQ(h.data, m.data);
	// The plain header takes no reference, so m must stay alive while h is used.
	EXPECT_EQ(h.refcount, nullptr);
	EXPECT_EQ(h.hdr_refcount, 0);

	// Rows of 2 bytes keep the parent's step of 4, so the continuity bit goes. The temporary Mat
	// may end here because m still holds the pixels.
	const VezMat roi = Mat(m, vez::Rect(1, 1, 2, 2));
	EXPECT_EQ((unsigned)roi.type, 0x42420000u);
	EXPECT_EQ(roi.step, 4);

	// The user type has a depth above 6, the highest a plain header accepts, so the conversion
	// aborts.
	const Mat user(2, 2, VEZ_USRTYPE1);
	EXPECT_DEATH((void)(VezMat)user, "VezMat vezMat\\(int, int, int, void\\*\\): Assertion "
	                                 "`\\(unsigned\\)\\(\\(type\\) & \\(\\(1 << 3\\) - "
	                                 "1\\)\\) <= 6' failed");
}

TEST(MatCHeaderTest, PlainHeaderToMat)
{
	// Three rows of 8 bytes, of which the header below uses the first 5; the step and the flag are
	// changed by hand to match.
	alignas(16) unsigned char pixels[3 * 8];
	for (int i = 0; i < 24; i++)
		pixels[i] = (unsigned char)i;
	VezMat h = vezMat(3, 5, VEZ_8UC1, pixels);
	h.step = 8;
	h.type &= ~VEZ_MAT_CONT_FLAG;

	const Mat shared = vez::vezarrToMat(&h);
	EXPECT_EQ(shared.data, pixels);
	EXPECT_EQ(shared.refcount, nullptr);
	EXPECT_EQ(shared.step[0], 8u);
	EXPECT_FALSE(shared.isContinuous());
	// The block ends after three full steps, 3 x 8 = 24; the used part ends after the last row's
	// pixels, 2 x 8 + 5 = 21.
	EXPECT_EQ(shared.blockEnd, pixels + 24);
	EXPECT_EQ(shared.usedEnd, pixels + 21);

	// Asking for a copy gives a counted block with packed rows, so the comparison walks the source
	// by 8 and the copy by its own step.
	const Mat copy = vez::vezarrToMat(&h, true);
	EXPECT_NE(copy.data, pixels);
	EXPECT_NE(copy.refcount, nullptr);
	EXPECT_TRUE(copy.isContinuous());
	for (int y = 0; y < 3; y++)
		EXPECT_EQ(0, std::memcmp(copy.ptr(y), pixels + 8 * y, 5)) << y;

	h.step = 0;
	EXPECT_EQ(Mat(&h).step[0], 5u) << "a step of 0 means packed rows";
}

TEST(MatCHeaderTest, ArraysThatAreNotMatrixHeaders)
{
	// A null array quietly gives an empty matrix, while a header without rows or with another
	// signature also prints a message.
	EXPECT_EQ(printed_by([] { EXPECT_TRUE(vez::vezarrToMat(nullptr).empty()); }), "");
	VezMat no_rows = vezMat(0, 5, VEZ_8UC1, nullptr);
	int other_kind[8] = {0x42440000};
	for (const VezArr *arr : {(const VezArr *)&no_rows, (const VezArr *)other_kind})
		EXPECT_EQ(printed_by([&] { EXPECT_TRUE(vez::vezarrToMat(arr).empty()); }),
		          "VEZ_StsBadArg:Unknown array type\nplease add code about other arry "
		          "types in Mat vezarrToMat\n");
}

TEST(MatCHeaderTest, HeaderCheck)
{
	unsigned char pixels[20];
	VezMat valid = vezMat(4, 5, VEZ_8UC1, pixels);
	VezMat no_data = vezMat(4, 5, VEZ_8UC1, nullptr);
	VezMat no_rows = vezMat(0, 5, VEZ_8UC1, pixels);
	int other_kind[8] = {0x42990000, 0, 0, 0, 0, 1, 1};
	VezMat local;
	// An accepted header comes back itself, not as a copy in local. A null array prints two
	// messages, the second from the type check that follows; a null header argument is only
	// reported.
	const struct {
		const VezArr *arr;
		VezMat *header;
		VezMat *result;
		std::string printed;
	} cases[] = {
	        {&valid, &local, &valid, ""},
	        {&no_data, &local, &no_data, "VEZ_StsNullPtr :The matrix has NULL data pointer\n"},
	        {&no_rows, &local, nullptr, kBadFlag},
	        {other_kind, &local, nullptr, kBadFlag},
	        {nullptr, &local, nullptr, std::string(kNullArray) + kBadFlag},
	        {nullptr, nullptr, nullptr, std::string(kNullArray) + kBadFlag},
	        {&valid, nullptr, &valid, kNullArray},
	};
	for (const auto &c : cases) {
		// Starts at 7 to show that the call writes 0 even when it refuses the array.
		int coi = 7;
		VezMat *result = nullptr;
		EXPECT_EQ(printed_by([&] { result = vezGetMatHeader(c.arr, c.header, &coi, 0); }),
		          c.printed);
		EXPECT_EQ(result, c.result);
		EXPECT_EQ(coi, 0);
	}
}

} // namespace

// Raw element values of a scalar, the ramp fill and the cross-product argument check.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "tests/support/capture.h"
#include "vez/core.hpp"

namespace {

using zercam::test::printed_by;
// Compares the first N elements exactly, then checks for overrun. The buffer has two elements more
// than expected and starts as 0x5A bytes, so buf[N] must still hold that pattern after the call.
// This works because callers pass an unroll_to equal to N; a smaller value would leave 0x5A bytes
// among the compared elements.
template <typename T, size_t N>
void expect_raw(const vez::Scalar &s, int type, int unroll_to, const T (&expected)[N])
{
	T buf[N + 2];
	std::memset(buf, 0x5A, sizeof(buf));
	vez::scalarToRawData(s, buf, type, unroll_to);
	for (size_t i = 0; i < N; i++)
		EXPECT_EQ(buf[i], expected[i]) << "type " << type << " element " << i;
	T untouched;
	std::memset(&untouched, 0x5A, sizeof(untouched));
	EXPECT_EQ(0, std::memcmp(&buf[N], &untouched, sizeof(T))) << "wrote past unroll_to";
}

TEST(ScalarToRawDataTest, RoundsHalfToEvenAndSaturatesPerDepth)
{
	// For uchar, 2.5 is a tie and goes to the even 2, -1.5 clamps to 0 and 300 clamps to 255. With
	// three channels and an unroll_to of 6, the triple is written twice.
	const vez::Scalar s(2.5, -1.5, 300, 0);
	expect_raw<vez::uchar>(s, VEZ_8UC3, 6, {2, 0, 255, 2, 0, 255});
	expect_raw<vez::schar>(s, VEZ_MAKETYPE(VEZ_8S, 3), 3, {2, -2, 127});
	// 65534.5 is a tie just below the limit and goes to the even 65534, while 70000.5 clamps to
	// 65535.
	expect_raw<vez::ushort>(vez::Scalar(70000.5, -3, 65534.5), VEZ_MAKETYPE(VEZ_16U, 3), 3,
	                        {65535, 0, 65534});
	expect_raw<short>(s, VEZ_16SC3, 3, {2, -2, 300});
	expect_raw<short>(vez::Scalar(40000, -40000), VEZ_MAKETYPE(VEZ_16S, 2), 4,
	                  {32767, -32768, 32767, -32768});
	expect_raw<int>(vez::Scalar(3.5), VEZ_32SC1, 1, {4});
	expect_raw<int>(vez::Scalar(-2.5, 0.49999999999999994), VEZ_32SC2, 2, {-2, 1});
	expect_raw<float>(vez::Scalar(0.1, -2.5), VEZ_32FC2, 2, {0.1f, -2.5f});
	// 1e300 would not survive a detour through float. The -0.0 entry compares equal to 0.0, so its
	// sign is not checked here.
	expect_raw<double>(vez::Scalar(0.1, 1e300, -0.0, 4), VEZ_MAKETYPE(VEZ_64F, 4), 8,
	                   {0.1, 1e300, -0.0, 4, 0.1, 1e300, -0.0, 4});
}

// Values beyond the int range saturate instead of going through an undefined conversion, and NaN
// counts as 0.
TEST(ScalarToRawDataTest, OutOfRangeAndNaNAreDefined)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	expect_raw<vez::uchar>(vez::Scalar(1e10, -1e10, nan), VEZ_8UC3, 3, {255, 0, 0});
	expect_raw<int>(vez::Scalar(1e10, -1e10, nan, INFINITY), VEZ_MAKETYPE(VEZ_32S, 4), 4,
	                {INT_MAX, INT_MIN, 0, INT_MAX});
}

TEST(ScalarToRawDataTest, UserDepthPrintsAndWritesNothing)
{
	int buf[2] = {7, 7};
	EXPECT_EQ(printed_by([&] { vez::scalarToRawData(vez::Scalar(1), buf, VEZ_USRTYPE1, 2); }),
	          "VEZ_StsUnsupportedFormat :");
	EXPECT_EQ(buf[0], 7);
	// A Scalar holds four values, so a five-channel type has no source for its last channel. The
	// death test runs in a child process and matches a regular expression, hence the escaped
	// parentheses.
	EXPECT_DEATH(vez::scalarToRawData(vez::Scalar(1), buf, VEZ_MAKETYPE(VEZ_8U, 5), 5),
	             "void vez::scalarToRawData\\(const Scalar&, void\\*, int, int\\): Assertion "
	             "`cn <= 4' failed");
}

TEST(FillRampTest, IntegerAndFloatRamps)
{
	int ints[6];
	VezMat h = vezMat(2, 3, VEZ_32SC1, ints);
	EXPECT_EQ(vezFillRamp(&h, 0, 6), &h);
	EXPECT_EQ(std::vector<int>(ints, ints + 6), (std::vector<int>{0, 1, 2, 3, 4, 5}));
	// The step is (3 - 0) / 6 = 0.5, giving 0, 0.5, 1, 1.5, 2, 2.5. Ties go to even, so 0.5
	// becomes 0 while 1.5 and 2.5 both become 2.
	vezFillRamp(&h, 0, 3);
	EXPECT_EQ(std::vector<int>(ints, ints + 6), (std::vector<int>{0, 0, 1, 2, 2, 2}));

	float floats[2 * 4] = {};
	VezMat f = vezMat(2, 2, VEZ_32FC1, floats);
	f.step = 4 * sizeof(float); // rows padded to 4 elements
	// A row now uses 8 of its 16 bytes, so the header must no longer claim continuous data. The
	// step is (2 - 1) / 4 = 0.25 and carries on across rows, and the padding has to stay 0.
	f.type &= ~VEZ_MAT_CONT_FLAG;
	vezFillRamp(&f, 1, 2);
	EXPECT_EQ(std::vector<float>(floats, floats + 8),
	          (std::vector<float>{1, 1.25f, 0, 0, 1.5f, 1.75f, 0, 0}));
}

TEST(FillRampTest, OtherArraysAreLeftAlone)
{
	unsigned char bytes[4] = {9, 9, 9, 9};
	VezMat u8 = vezMat(2, 2, VEZ_8UC1, bytes);
	EXPECT_EQ(printed_by([&] { vezFillRamp(&u8, 0, 4); }),
	          "VEZ_StsUnsupportedFormat:The function only supports 32sC1 and 32fC1 datatypes");
	EXPECT_EQ(bytes[0], 9);
	VezMat no_data = vezMat(2, 2, VEZ_32SC1, nullptr);
	// The header is still returned after the error, as it is on success.
	EXPECT_EQ(printed_by([&] { EXPECT_EQ(vezFillRamp(&no_data, 0, 4), &no_data); }),
	          "VEZ_StsNullPtr :The matrix has NULL data pointer\n");
	int not_a_header[8] = {};
	EXPECT_EQ(printed_by([&] { vezFillRamp(not_a_header, 0, 4); }),
	          " VEZ_StsBadFlag :Unrecognized or unsupported array type,please add code\n");
	EXPECT_EQ(not_a_header[0], 0);
}

TEST(CrossProductTest, ChecksItsArgumentsOnly)
{
	float a[3] = {1, 2, 3}, d[3] = {7, 7, 7};
	VezMat ha = vezMat(1, 3, VEZ_32FC1, a), hd = vezMat(1, 3, VEZ_32FC1, d);
	EXPECT_EQ(printed_by([&] { vezCrossProduct(&ha, &ha, &hd); }),
	          "add code in VEZ_IMPL void vezCrossProduct\n");
	EXPECT_EQ(d[0], 7.0f);
	// Same type and element count as the sources, but 3x1 instead of 1x3, so the size comparison
	// alone trips the assertion.
	VezMat other = vezMat(3, 1, VEZ_32FC1, d);
	EXPECT_DEATH(vezCrossProduct(&ha, &ha, &other),
	             "void vezCrossProduct\\(const VezArr\\*, const VezArr\\*, VezArr\\*\\): "
	             "Assertion `srcA.size\\(\\) == "
	             "dst.size\\(\\) && srcA.type\\(\\) == dst.type\\(\\)' failed");
}

} // namespace

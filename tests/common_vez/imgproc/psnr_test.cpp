// PSNR: worked values, the channel count in the mean, regions of a parent, and the refusals.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/common_vez/imgproc/reference.h"
#include "vez/imgproc.hpp"

namespace {

using vez::Mat;

TEST(PsnrTest, WorkedValues)
{
	struct Case {
		int cn;
		int changed; // elements changed by delta
		int delta;
		double expected; // 20 log10(255 / sqrt(changed delta^2 / (4 x 4 x cn)))
	};
	// The first row compares equal images: the mean error is 0, so the expected value puts
	// DBL_EPSILON in the denominator and stays finite, about 361.2. The last row changes all 4 x 4
	// x 4 = 64 elements by 10, so the root mean square is 10 and 255 / 10 = 25.5.
	const Case cases[] = {
	        {1, 0, 0, 20 * std::log10(255 / DBL_EPSILON)},
	        {1, 1, 1, 20 * std::log10(255 / std::sqrt(1.0 / 16))},
	        {1, 16, 255, 0},
	        {3, 4, 2, 20 * std::log10(255 / std::sqrt(16.0 / 48))},
	        {4, 64, 10, 20 * std::log10(25.5)},
	};
	for (const Case &c : cases) {
		Mat a(4, 4, VEZ_MAKETYPE(VEZ_8U, c.cn)), b;
		std::memset(a.data, 0, a.total() * a.elemSize());
		a.copyTo(b);
		// The flat index works because b is a continuous copy and each 8-bit element is one byte;
		// changed may not exceed 16 cn.
		for (int i = 0; i < c.changed; i++)
			b.data[i] = (uint8_t)c.delta;
		EXPECT_NEAR(vez::PSNR(a, b), c.expected, 1e-12)
		        << "cn " << c.cn << " changed " << c.changed;
		EXPECT_DOUBLE_EQ(vez::PSNR(a, b), vez::PSNR(b, a));
	}
	const Mat pixel(1, 1, VEZ_8UC1);
	pixel.data[0] = 77;
	EXPECT_NEAR(vez::PSNR(pixel, imgproc_test::copyOf(pixel)), 361.2, 0.05);
}

TEST(PsnrTest, RegionsCountOnlyTheirOwnPixels)
{
	std::mt19937 rng(103);
	Mat parent = imgproc_test::randomImage(9, 40, VEZ_8UC1, rng);
	// Set before the copy, so that the two images differ here by exactly 103 - 100 = 3: a squared
	// sum of 9 over 30 x 5 = 150 pixels.
	parent.ptr(4)[20] = 100;
	Mat other = imgproc_test::copyOf(parent);
	// Flipping every bit changes the byte whatever its random value was.
	other.ptr(0)[0] ^= 0xFF; // outside the region
	other.ptr(4)[20] = 103;  // inside it
	const vez::Rect inside(5, 2, 30, 5);
	const Mat a(parent, inside), b(other, inside);
	EXPECT_NEAR(vez::PSNR(a, b), 20 * std::log10(255 / std::sqrt(9.0 / 150)), 1e-12);
	EXPECT_DOUBLE_EQ(vez::PSNR(a, b),
	                 vez::PSNR(imgproc_test::copyOf(a), imgproc_test::copyOf(b)));
}

TEST(PsnrDeathTest, Refusals)
{
	const char *signature = "double vez::PSNR\\(vez::InputArray, vez::InputArray\\)";
	const Mat a(2, 2, VEZ_8UC1), wide(2, 3, VEZ_8UC1), f(2, 2, VEZ_32FC1);
	// Passing the same matrix twice keeps size and type equal, leaving the depth as the only
	// cause.
	EXPECT_DEATH(vez::PSNR(f, f),
	             std::string(signature) + ": Assertion `src1.depth\\(\\) == 0'");
	EXPECT_DEATH(vez::PSNR(Mat(), Mat()), std::string(signature) + ": Assertion `!src1.empty");
	EXPECT_DEATH(vez::PSNR(a, wide), "src1.size == src2.size");
	EXPECT_DEATH(vez::PSNR(a, Mat(2, 2, VEZ_8UC3)), "src1.type\\(\\) == src2.type\\(\\)");
}

} // namespace

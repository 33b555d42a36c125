/*
 * Checks the watermark calls on synthetic byte planes, and the transform, sort and similarity
 * routines directly on floats. Generators build each plane from a fixed seed or a formula, so
 * expected results are repeatable. The fixture passes a plane to process, which marks it in place,
 * and detect then reads the same bytes. Tests that need the unmarked pixels copy the plane first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_common_enc/watermark.h"
#include "tests/support/capture.h"
#include "tests/vov/video/alcodec/support/smooth_content.h"

namespace {

using zercam::test::written_to_stderr_by;

struct Plane {
	int stride;
	int height;
	std::vector<uint8_t> bytes;

	// Widening the stride before multiplying keeps the byte count out of int arithmetic. Rows are
	// packed, so the stride is also the picture width.
	Plane(int s, int h, uint8_t fill = 0) : stride(s), height(h), bytes(size_t(s) * h, fill) {}
	uint8_t &at(int x, int y) { return bytes[size_t(y) * stride + x]; }
};

// Draws are rounded and clamped before the cast, as a bare cast would wrap: a draw of 300 becomes
// 255 here, not 44. With a large sigma, pixels therefore pile up at 0 and 255.
Plane noise(int stride, int height, double sigma, unsigned seed, double mean = 128)
{
	Plane p(stride, height);
	std::mt19937 gen(seed);
	std::normal_distribution<double> dist(mean, sigma);
	for (uint8_t &v : p.bytes)
		v = uint8_t(std::clamp(std::lround(dist(gen)), 0L, 255L));
	return p;
}

// Both bounds are inclusive. The distribution draws int because the standard doesn't allow it a
// byte-sized type.
Plane uniform(int stride, int height, int low, int high, unsigned seed)
{
	Plane p(stride, height);
	std::mt19937 gen(seed);
	std::uniform_int_distribution<int> dist(low, high);
	for (uint8_t &v : p.bytes)
		v = uint8_t(dist(gen));
	return p;
}

Plane smooth(int stride, int height)
{
	Plane p(stride, height);
	alcodec_test::SmoothContent content{stride, height};
	for (int y = 0; y < height; y++)
		for (int x = 0; x < stride; x++)
			p.at(x, y) = content.luma(x, y);
	return p;
}

// The product of sine and cosine stays within -1 to 1, so pixels lie between 60 and 180 and the
// cast needs no clamp.
Plane waves(int stride, int height)
{
	Plane p(stride, height);
	for (int y = 0; y < height; y++)
		for (int x = 0; x < stride; x++)
			p.at(x, y) = uint8_t(120 + 60 * std::sin(x / 9.0) * std::cos(y / 7.0));
	return p;
}

class WatermarkTest : public testing::Test {
protected:
	void TearDown() override { watermark_free(wm_); }
	int detect(const Plane &p)
	{
		return watermark_detect(wm_, p.bytes.data(), p.stride, p.height);
	}
	int process(Plane &p) { return watermark_process(wm_, p.bytes.data(), p.stride, p.height); }

	// Built with the fixture object, which gtest creates anew for each test, so no handle state
	// passes from one test to the next.
	AL_TWatermark *wm_ = watermark_init();
};

TEST_F(WatermarkTest, PlanesBelow64By16AreRefusedUntouchedWithTheirSize)
{
	ASSERT_NE(wm_, nullptr);
	struct Case {
		int stride;
		int height;
		int result;
	} cases[] = {
	        {64, 16, 0}, {63, 16, -1}, {64, 15, -1}, {0, 0, -1}, {-64, 16, -1}, {1920, 8, -1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.stride << "x" << c.height);
		// The buffer holds 64x16 bytes whatever size the case declares. 1920x8 would span 15360
		// bytes against the 1024 here, so a refusal has to come before any pixel is touched.
		Plane p = noise(64, 16, 30, 1);
		Plane before = p;
		std::string expected =
		        c.result == 0 ? ""
		                      : "icommon[error]: wxh=(" + std::to_string(c.stride) + "," +
		                                std::to_string(c.height) + ") is too small\n";
		int result = 0;
		EXPECT_EQ(written_to_stderr_by([&] {
			          result = watermark_process(wm_, p.bytes.data(), c.stride,
			                                     c.height);
		          }),
		          expected);
		EXPECT_EQ(result, c.result);
		if (c.result != 0) {
			EXPECT_EQ(p.bytes, before.bytes);
		}
		EXPECT_EQ(written_to_stderr_by([&] {
			          result =
			                  watermark_detect(wm_, p.bytes.data(), c.stride, c.height);
		          }),
		          expected);
		// Detection runs on the buffer that process has just handled, so the accepted size finds
		// the mark and gives 1, while refused sizes give -1.
		EXPECT_EQ(result, c.result == 0 ? 1 : -1);
	}
	Plane p(64, 16);
	EXPECT_EQ(watermark_process(nullptr, p.bytes.data(), 64, 16), -1);
	EXPECT_EQ(watermark_detect(wm_, nullptr, 64, 16), -1);
}

// The plane is larger than the marked area both ways, so a wrong row step or an overrun shows up
// as a changed pixel outside it.
TEST_F(WatermarkTest, OnlyTheTopLeft64By16Changes)
{
	Plane p = noise(200, 40, 25, 2);
	Plane before = p;
	ASSERT_EQ(process(p), 0);
	int changed = 0;
	for (int y = 0; y < p.height; y++)
		for (int x = 0; x < p.stride; x++) {
			bool inside = x < 64 && y < 16;
			if (!inside) {
				ASSERT_EQ(p.at(x, y), before.at(x, y)) << x << "," << y;
			}
			changed += inside && p.at(x, y) != before.at(x, y);
		}
	// Asks for more than 64 of the 1024 pixels inside, so a call that returns 0 but leaves the
	// plane almost as it was fails.
	EXPECT_GT(changed, 64);
}

// Each plane must give the unmarked answer before process and the marked one after. For the flat,
// smooth and wave planes both are 0: process still returns 0 there, so its success doesn't promise
// a detectable mark.
TEST_F(WatermarkTest, MarkedPicturesDetectAndUnmarkedOnesDoNot)
{
	struct Case {
		const char *name;
		Plane plane;
		int unmarked;
		int marked;
	} cases[] = {
	        {"noise 20", noise(64, 16, 20, 3), 0, 1},
	        {"noise 20, wide", noise(1920, 16, 20, 4), 0, 1},
	        {"noise 40, tall", noise(128, 72, 40, 5), 0, 1},
	        {"noise 80", noise(64, 16, 80, 6), 0, 1},
	        // Dark blocks take the replacement texture, so even black pictures carry the mark.
	        {"black", Plane(64, 16, 0), 0, 1},
	        {"dark noise", uniform(64, 16, 0, 9, 7), 0, 1},
	        {"flat grey", Plane(64, 16, 128), 0, 0},
	        {"flat white", Plane(64, 16, 255), 0, 0},
	        {"smooth", smooth(320, 32), 0, 0},
	        {"waves", waves(96, 24), 0, 0},
	};
	for (Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(detect(c.plane), c.unmarked);
		ASSERT_EQ(process(c.plane), 0);
		EXPECT_EQ(detect(c.plane), c.marked);
	}
}

TEST_F(WatermarkTest, ABlackBlockTakesTheReplacementTextureInRange)
{
	Plane p(64, 16, 0);
	ASSERT_EQ(process(p), 0);
	auto [low, high] = std::minmax_element(p.bytes.begin(), p.bytes.end());
	// Mean 75 / 8, nothing clipped at 0.
	EXPECT_GE(*low, 2);
	EXPECT_LE(*high, 30);
}

TEST_F(WatermarkTest, ANearWhiteBlockStaysNearWhite)
{
	Plane p = uniform(64, 16, 248, 255, 8);
	ASSERT_EQ(process(p), 0);
	// Pixels start at 248 or more, so one that wrapped past 255 would land near 0 and fail this
	// lower bound too.
	EXPECT_GE(*std::min_element(p.bytes.begin(), p.bytes.end()), 240);
}

TEST(WatermarkMathTest, TheTransformsInvertEachOther)
{
	std::mt19937 gen(9);
	std::uniform_real_distribution<float> dist(-255, 255);
	float block[64];
	float original[64];
	for (float &v : block)
		v = dist(gen);
	// Both transforms overwrite their argument, so the input is kept for comparison.
	std::copy(std::begin(block), std::end(block), original);
	DctForward(block);
	// The first coefficient is the sum over 8, which is eight times the mean: a block filled with
	// 10 would give 640 / 8 = 80.
	EXPECT_NEAR(block[0], std::accumulate(original, original + 64, 0.0) / 8, 1e-3);
	DctInverse(block);
	for (int i = 0; i < 64; i++)
		EXPECT_NEAR(block[i], original[i], 1e-3) << i;
}

// Both ends of the range are included. Sorting 2 to 5 of {9, 1, 4, 4, 7, 0, 2} reorders only 4, 4,
// 7, 0 and gives {9, 1, 7, 4, 4, 0, 2}. A single element or a last before first leaves the values
// alone.
TEST(WatermarkMathTest, SortDescendingOrdersTheRangeOnly)
{
	struct Case {
		std::vector<float> values;
		int first;
		int last;
	} cases[] = {
	        {{3, 1, 2}, 0, 2},
	        {{1, 2, 3, 4, 5, 6, 7, 8}, 0, 7},
	        {{8, 7, 6, 5, 4, 3, 2, 1}, 0, 7},
	        {{5, 5, 5, 5, 5}, 0, 4},
	        {{9, 1, 4, 4, 7, 0, 2}, 2, 5},
	        {{1, 2}, 1, 1},
	        {{2, 1}, 1, 0},
	};
	for (Case &c : cases) {
		std::vector<float> want = c.values;
		if (c.first < c.last)
			std::sort(want.begin() + c.first, want.begin() + c.last + 1,
			          std::greater<float>());
		SortDescending(c.values.data(), c.first, c.last);
		EXPECT_EQ(c.values, want);
	}
	std::vector<float> many(4096);
	std::iota(many.begin(), many.end(), 0.0f);
	SortDescending(many.data(), 0, int(many.size()) - 1);
	// Ascending input is the exact reverse of the wanted order; reading it backwards turns the
	// ascending check into a descending one.
	EXPECT_TRUE(std::is_sorted(many.rbegin(), many.rend()));
}

// The sign and scale of the values don't count: {-2, 2, 2, -2} is the pattern times -2 and still
// scores 1. {1, 1, -1, -1} scores 0, as its products with the pattern, 1, -1, 1 and -1, cancel
// out. A count of 0 also gives 0.
TEST(WatermarkMathTest, PatternSimilarity)
{
	const float pattern[4] = {1, -1, -1, 1};
	struct Case {
		std::vector<float> values;
		int count;
		float similarity;
	} cases[] = {
	        {{1, -1, -1, 1}, 4, 1.0f},
	        {{-2, 2, 2, -2}, 4, 1.0f},
	        {{1, 1, -1, -1}, 4, 0.0f},
	        // No spread about the pattern's mean: a zero denominator gives 0.
	        {{0, 0, 0, 0}, 4, 0.0f},
	        {{1, -1, -1, 1}, 0, 0.0f},
	};
	for (const Case &c : cases)
		EXPECT_FLOAT_EQ(PatternSimilarity(pattern, c.values.data(), c.count), c.similarity);
}

} // namespace

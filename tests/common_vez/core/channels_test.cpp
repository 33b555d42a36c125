// Channel operations: mixing with index pairs across arrays, extraction and insertion, split and
// merge (also past four channels, where the work goes in blocks), against per-element oracles.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "vez/core.hpp"

namespace {

using vez::Mat;
using vez::uchar;

// Element e, channel c of m as an integer, whatever its depth of 1, 2 or 4 bytes.
int64_t value(const Mat &m, size_t e, int c)
{
	// The offset assumes rows that follow each other without gaps, so m must be continuous. A
	// region of a wider matrix has to be read through ptr(y), as the block test below does for its
	// view.
	const uchar *p = m.data + e * m.elemSize() + c * m.elemSize1();
	switch (m.elemSize1()) {
	case 1:
		return *p;
	case 2:
		// Signed depths are read as unsigned, so a 16-bit -1 comes back as 65535. Comparing two
		// results of value() still works, since both sides are read the same way.
		return *reinterpret_cast<const uint16_t *>(p);
	case 4:
		return *reinterpret_cast<const uint32_t *>(p);
	default:
		// Eight-byte channels come back as raw bits, so doubles are compared bit for bit and not
		// as numbers.
		return (int64_t) * reinterpret_cast<const uint64_t *>(p);
	}
}

// Every value distinct: element, channel and array number mixed in.
Mat pattern(int rows, int cols, int type, int seed)
{
	Mat m(rows, cols, type);
	const size_t n = m.total() * m.channels();
	for (size_t i = 0; i < n; i++) {
		// i counts channel values, not elements. With seed 1 the values run 18, 149, 280, and an
		// 8-bit matrix keeps 280 as 24; as 131 is odd, 8-bit values repeat only after 256 of them.
		const uint32_t v = (uint32_t)(i * 131 + seed * 17 + 1);
		switch (m.elemSize1()) {
		case 1:
			m.data[i] = (uchar)v;
			break;
		case 2:
			reinterpret_cast<uint16_t *>(m.data)[i] = (uint16_t)v;
			break;
		case 4:
			reinterpret_cast<uint32_t *>(m.data)[i] = v;
			break;
		default:
			// The shift binds tighter than the or, so v lands in both the upper and the lower
			// bits. The 3 x 3 two-channel double case reaches v = 17 * 131 + 2 * 17 + 1 = 2262,
			// which gives tiny denormals and no NaN, so those doubles can be compared with ==.
			reinterpret_cast<uint64_t *>(m.data)[i] = (uint64_t)v << 20 | v;
		}
	}
	return m;
}

TEST(ChannelsTest, MixWithPairs)
{
	const Mat src = pattern(4, 5, VEZ_8UC3, 1);
	Mat dst(4, 5, VEZ_8UC3);
	// A negative source index asks for zeros: the pair (-1, 1) clears channel 1, while (2, 0) and
	// (0, 2) exchange the outer channels.
	const int from_to[] = {2, 0, -1, 1, 0, 2};
	vez::mixChannels(&src, 1, &dst, 1, from_to, 3);
	for (size_t e = 0; e < 20; e++) {
		EXPECT_EQ(value(dst, e, 0), value(src, e, 2));
		EXPECT_EQ(value(dst, e, 1), 0);
		EXPECT_EQ(value(dst, e, 2), value(src, e, 0));
	}

	// Source index 3 is channel 1 of the second source; the destination likewise.
	const Mat two[] = {pattern(3, 3, VEZ_MAKETYPE(VEZ_16U, 2), 2),
	                   pattern(3, 3, VEZ_MAKETYPE(VEZ_16U, 3), 3)};
	Mat outs[] = {Mat(3, 3, VEZ_16UC1), Mat(3, 3, VEZ_MAKETYPE(VEZ_16U, 2))};
	// Destination index 2 passes the single channel of outs[0] and becomes channel 1 of outs[1].
	const int across[] = {3, 2, 0, 0};
	vez::mixChannels(two, 2, outs, 2, across, 2);
	for (size_t e = 0; e < 9; e++) {
		EXPECT_EQ(value(outs[1], e, 1), value(two[1], e, 1));
		EXPECT_EQ(value(outs[0], e, 0), value(two[0], e, 0));
	}

	vez::mixChannels(nullptr, 0, nullptr, 0, nullptr, 0); // no pairs: nothing examined
	// The source has channels 0 to 2, so index 3 runs past the only array. The death test runs the
	// call in a child process, and the abort leaves the checks after it unaffected.
	const int past_end[] = {3, 0};
	EXPECT_DEATH(vez::mixChannels(&src, 1, &dst, 1, past_end, 1),
	             "j < nsrcs && src\\[j\\].depth\\(\\) == depth");
	// Only the source side gives -1 a meaning; as a destination index it is refused.
	const int negative_dst[] = {0, -1};
	EXPECT_DEATH(vez::mixChannels(&src, 1, &dst, 1, negative_dst, 1),
	             "i1 >= 0 && j < ndsts && dst\\[j\\].depth\\(\\) == depth");
	// Source and destination agree in depth here, so the depth checks pass and the call stops at
	// the missing kernel.
	Mat user(2, 2, VEZ_USRTYPE1);
	const int pair[] = {0, 0};
	EXPECT_DEATH(vez::mixChannels(&user, 1, &user, 1, pair, 1), "func != 0");
}

TEST(ChannelsTest, MixAcrossBlocksAndPlanes)
{
	// 1000 x 3 of 32-bit values: one plane in calls of 256 values, or, into a view of separate
	// rows, one plane per row.
	const Mat big = pattern(1000, 3, VEZ_MAKETYPE(VEZ_32S, 2), 4);
	Mat whole(1000, 5, VEZ_MAKETYPE(VEZ_32S, 2));
	// The -1 fill marks columns 0 and 4, which the view leaves out, so that a write beyond its
	// rows can be seen.
	whole = vez::Scalar(-1, -1);
	Mat continuous(1000, 3, VEZ_MAKETYPE(VEZ_32S, 2));
	Mat view(whole, vez::Rect(1, 0, 3, 1000));
	const int swap[] = {0, 1, 1, 0};
	for (Mat *dst : {&continuous, &view}) {
		vez::mixChannels(&big, 1, dst, 1, swap, 2);
		// The step of 37 ends on row 999 = 27 * 37, so the last row is among those checked.
		for (int y = 0; y < 1000; y += 37)
			for (int x = 0; x < 3; x++) {
				const size_t e = (size_t)y * 3 + x;
				EXPECT_EQ(dst->ptr<int32_t>(y)[x * 2], (int32_t)value(big, e, 1));
				EXPECT_EQ(dst->ptr<int32_t>(y)[x * 2 + 1],
				          (int32_t)value(big, e, 0));
			}
	}
	EXPECT_EQ(whole.ptr<int32_t>(999)[0], -1) << "outside the view";
}

TEST(ChannelsTest, ProxyFormCountsVectorsByLength)
{
	std::vector<Mat> srcs = {pattern(2, 2, VEZ_8UC1, 5), pattern(2, 2, VEZ_8UC2, 6)};
	std::vector<Mat> dsts = {Mat(2, 2, VEZ_8UC3)};
	// Six numbers make three pairs. Source indices 1 and 2 are the two channels of srcs[1],
	// because srcs[0] takes up only index 0.
	vez::mixChannels(srcs, dsts, std::vector<int>{0, 2, 1, 0, 2, 1});
	for (size_t e = 0; e < 4; e++) {
		EXPECT_EQ(value(dsts[0], e, 2), value(srcs[0], e, 0));
		EXPECT_EQ(value(dsts[0], e, 0), value(srcs[1], e, 0));
		EXPECT_EQ(value(dsts[0], e, 1), value(srcs[1], e, 1));
	}
	Mat one = pattern(2, 2, VEZ_8UC2, 7);
	Mat other(2, 2, VEZ_8UC2);
	vez::mixChannels(one, other, std::vector<int>{0, 1, 1, 0});
	EXPECT_EQ(value(other, 3, 0), value(one, 3, 1));
}

TEST(ChannelsTest, ExtractAndInsert)
{
	const Mat src = pattern(3, 4, VEZ_16SC3, 8);
	Mat plane;
	vez::extractChannel(src, plane, 1);
	EXPECT_EQ(plane.type(), VEZ_16SC1);
	Mat target(3, 4, VEZ_16SC3);
	// The fill shows that the insertion leaves the other channels alone: channel 0 must still hold
	// 5 afterwards.
	target = vez::Scalar(5, 5, 5);
	vez::insertChannel(plane, target, 2);
	for (size_t e = 0; e < 12; e++) {
		EXPECT_EQ(value(plane, e, 0), value(src, e, 1));
		EXPECT_EQ(value(target, e, 2), value(src, e, 1));
		EXPECT_EQ(value(target, e, 0), 5);
	}
	EXPECT_DEATH(vez::extractChannel(src, plane, 3), "0 <= coi && coi < src.channels\\(\\)");
	const Mat two(3, 4, VEZ_MAKETYPE(VEZ_16S, 2));
	EXPECT_DEATH(vez::insertChannel(two, target, 0),
	             "0 <= coi && coi < dst.channels\\(\\) && src.channels\\(\\) == 1");
}

TEST(ChannelsTest, SplitAndMergeRoundTrip)
{
	const struct {
		int depth;
		int cn;
		int rows, cols;
	} cases[] = {
	        {VEZ_8U, 6, 1, 2000}, // blocks of (6 + 1023) / 6 = 171 elements, the last 119
	        {VEZ_8U, 4, 40, 50},  {VEZ_16U, 3, 7, 9}, {VEZ_32F, 5, 30, 31},
	        {VEZ_64F, 2, 3, 3},   {VEZ_8U, 1, 4, 4},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.depth << "C" << c.cn);
		const Mat src = pattern(c.rows, c.cols, VEZ_MAKETYPE(c.depth, c.cn), c.cn);
		std::vector<Mat> planes;
		vez::split(src, planes);
		ASSERT_EQ((int)planes.size(), c.cn);
		for (int k = 0; k < c.cn; k++) {
			ASSERT_EQ(planes[k].type(), VEZ_MAKETYPE(c.depth, 1));
			for (size_t e = 0; e < src.total(); e += 7) {
				ASSERT_EQ(value(planes[k], e, 0), value(src, e, k))
				        << k << " " << e;
			}
			if (c.depth == VEZ_64F) {
				// This reads the last element as a double, next to the raw-bit comparison above.
				// Index (2, 2) means that a VEZ_64F case needs at least three rows and three
				// columns.
				ASSERT_EQ(planes[k].at<double>(2, 2),
				          src.ptr<double>(2)[2 * c.cn + k]);
			}
		}
		Mat merged;
		vez::merge(planes, merged);
		ASSERT_EQ(merged.type(), src.type());
		const size_t bytes = src.total() * src.elemSize();
		// One memcmp covers everything because both matrices are continuous; a row gap would shift
		// the bytes.
		EXPECT_EQ(0, std::memcmp(merged.data, src.data, bytes));
	}
}

TEST(ChannelsTest, MergeOfMixedChannelCountsAndLimits)
{
	const Mat a = pattern(2, 3, VEZ_16UC1, 9);
	const Mat b = pattern(2, 3, VEZ_MAKETYPE(VEZ_16U, 2), 10);
	const Mat parts[] = {a, b};
	Mat out;
	vez::merge(parts, 2, out);
	ASSERT_EQ(out.type(), VEZ_MAKETYPE(VEZ_16U, 3));
	for (size_t e = 0; e < 6; e++) {
		EXPECT_EQ(value(out, e, 0), value(a, e, 0));
		EXPECT_EQ(value(out, e, 2), value(b, e, 1));
	}

	// 512 single-channel planes: the working tables leave the stack.
	std::vector<Mat> many;
	for (int k = 0; k < 512; k++)
		many.push_back(pattern(2, 2, VEZ_8UC1, k));
	Mat wide;
	vez::merge(many, wide);
	EXPECT_EQ(wide.channels(), 512);
	EXPECT_EQ(value(wide, 3, 511), value(many[511], 3, 0));
	// The 513th plane is one more than the limit.
	many.push_back(many[0]);
	EXPECT_DEATH(vez::merge(many, wide), "0 < cn && cn <= 512");
	const Mat smaller(1, 2, VEZ_8UC1);
	const Mat unequal[] = {a, smaller};
	EXPECT_DEATH(vez::merge(unequal, 2, out),
	             "mv\\[i\\].size == mv\\[0\\].size && mv\\[i\\].depth\\(\\) == depth");
	const Mat users[] = {Mat(2, 2, VEZ_USRTYPE1), Mat(2, 2, VEZ_USRTYPE1)};
	EXPECT_DEATH(vez::merge(users, 2, out), "func != 0");
}

TEST(ChannelsTest, SplitOfAnEmptyMatrixReleasesTheOutput)
{
	// The output starts with a buffer, so a null pointer afterwards shows a release and not merely
	// an output that was never allocated.
	Mat out(2, 2, VEZ_8UC1);
	vez::split(Mat(), out);
	EXPECT_EQ(out.data, nullptr);
}

} // namespace

// Copies, fills and mirrors: whole and masked copies onto every kind of destination, the masked
// kernels for every table size and the any-size kernel, fills with and without a mask, flips
// against a plain reference, and the C entries.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common_vez/core/counting_allocator.h"
#include "tests/support/capture.h"
#include "vez/convert.hpp"
#include "vez/copy_c.h"
#include "vez/core.hpp"

namespace {

using vez::Mat;
using vez::Rect;
using vez::Scalar;
using zercam::test::printed_by;

void fillRandom(Mat &m, std::mt19937 &rng)
{
	std::uniform_int_distribution<int> byte(0, 255);
	const size_t row_bytes = (size_t)m.cols * m.elemSize();
	for (int y = 0; y < m.rows; y++)
		for (size_t i = 0; i < row_bytes; i++)
			m.ptr(y)[i] = (uint8_t)byte(rng);
}

bool sameBytes(const Mat &a, const Mat &b)
{
	if (a.size() != b.size() || a.type() != b.type())
		return false;
	const size_t row_bytes = (size_t)a.cols * a.elemSize();
	for (int y = 0; y < a.rows; y++)
		if (std::memcmp(a.ptr(y), b.ptr(y), row_bytes) != 0)
			return false;
	return true;
}

TEST(CopyTest, WholeCopyOntoEveryDestination)
{
	std::mt19937 rng(1);
	Mat parent(6, 9, VEZ_MAKETYPE(VEZ_16U, 3));
	fillRandom(parent, rng);
	const Mat roi(parent, Rect(2, 1, 5, 4));

	Mat fresh;
	roi.copyTo(fresh);
	EXPECT_TRUE(sameBytes(fresh, roi));
	EXPECT_TRUE(fresh.isContinuous());

	// A destination that shares the data is left alone.
	Mat shared = roi;
	roi.copyTo(shared);
	EXPECT_EQ(shared.data, roi.data);

	// A region destination of the right size keeps its place in its parent.
	Mat other(6, 9, roi.type());
	other = Scalar(7, 7, 7);
	Mat window(other, Rect(1, 2, 5, 4));
	roi.copyTo(window);
	EXPECT_TRUE(sameBytes(window, roi));
	EXPECT_EQ(other.at<vez::ushort>(0, 0), 7);
	EXPECT_EQ(other.ptr<vez::ushort>(5)[26], 7);

	// A fixed type of another depth and the same channels receives a converted copy.
	const Mat fixed(4, 5, VEZ_MAKETYPE(VEZ_32F, 3));
	roi.copyTo(fixed);
	EXPECT_EQ(fixed.ptr<float>(3)[14], (float)roi.ptr<vez::ushort>(3)[14]);

	// An empty source releases the destination.
	Mat target(2, 2, VEZ_8UC1);
	Mat().copyTo(target);
	EXPECT_EQ(target.data, nullptr);
	Mat(0, 4, VEZ_8UC1).copyTo(fresh);
	EXPECT_EQ(fresh.data, nullptr);

	// More dimensions go plane by plane.
	const int sizes[] = {3, 4, 5};
	Mat cube;
	cube.create(3, sizes, VEZ_32SC1);
	for (size_t i = 0; i < cube.total(); i++)
		reinterpret_cast<int *>(cube.data)[i] = (int)(i * 2654435761u);
	const vez::Range ranges[] = {vez::Range(1, 3), vez::Range::all(), vez::Range(1, 4)};
	const Mat part(cube, ranges);
	Mat cube_copy;
	part.copyTo(cube_copy);
	ASSERT_EQ(cube_copy.dims, 3);
	for (int i = 0; i < 2; i++)
		for (int j = 0; j < 4; j++)
			EXPECT_EQ(std::memcmp(cube_copy.data + cube_copy.step[0] * i +
			                              cube_copy.step[1] * j,
			                      part.data + part.step[0] * i + part.step[1] * j,
			                      3 * sizeof(int)),
			          0);
}

TEST(CopyDeathTest, FixedTypeOfAnotherChannelCount)
{
	const Mat src(2, 2, VEZ_8UC3), fixed(2, 2, VEZ_MAKETYPE(VEZ_16U, 2));
	EXPECT_DEATH(src.copyTo(fixed),
	             "vez::Mat::copyTo\\(vez::OutputArray\\) const: Assertion `channels\\(\\) == "
	             "\\(\\(\\(\\(dtype\\) & \\(\\(512 - 1\\) << 3\\)\\) >> 3\\) \\+ 1\\)' failed");
}

// Every element size of the kernel table, the any-size kernel (5, 7 and 40 bytes), one mask byte
// per element, on regions of wider parents; a new destination reads 0 outside the mask and an
// existing one keeps its old values there.
TEST(CopyTest, MaskedCopyEveryElementSize)
{
	std::mt19937 rng(5);
	for (int esz : {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32, 40})
		for (int width : {1, 3, 4, 5, 9, 17})
			for (bool existing : {false, true}) {
				const int type = VEZ_MAKETYPE(VEZ_8U, esz), rows = 3;
				Mat sparent(rows + 1, width + 3, type),
				        mparent(rows, width + 1, VEZ_8UC1);
				fillRandom(sparent, rng);
				fillRandom(mparent, rng);
				const Mat src(sparent, Rect(2, 1, width, rows));
				Mat mask(mparent, Rect(1, 0, width, rows));
				for (int y = 0; y < rows; y++)
					for (int x = 0; x < width; x++)
						if (mask.ptr(y)[x] < 100)
							mask.ptr(y)[x] = 0;
				Mat dst, before;
				if (existing) {
					dst.create(rows, width, type);
					fillRandom(dst, rng);
					dst.copyTo(before);
				}
				src.copyTo(dst, mask);
				ASSERT_EQ(dst.size(), src.size());
				for (int y = 0; y < rows; y++)
					for (int x = 0; x < width; x++) {
						const uint8_t *got = dst.ptr(y) + x * esz;
						if (mask.ptr(y)[x]) {
							ASSERT_EQ(std::memcmp(got,
							                      src.ptr(y) + x * esz,
							                      esz),
							          0)
							        << esz;
						} else if (existing) {
							ASSERT_EQ(
							        std::memcmp(got,
							                    before.ptr(y) + x * esz,
							                    esz),
							        0)
							        << esz;
						} else {
							for (int k = 0; k < esz; k++)
								ASSERT_EQ(got[k], 0)
								        << "esz " << esz
								        << " width " << width;
						}
					}
			}
}

TEST(CopyTest, MaskWithOneByteperChannel)
{
	Mat src(2, 3, VEZ_MAKETYPE(VEZ_16S, 3)), mask(2, 3, VEZ_8UC3), dst;
	for (int i = 0; i < 18; i++) {
		reinterpret_cast<short *>(src.data)[i] = (short)(i + 1);
		mask.data[i] = i % 2;
	}
	src.copyTo(dst, mask);
	for (int i = 0; i < 18; i++)
		EXPECT_EQ(reinterpret_cast<short *>(dst.data)[i], i % 2 ? i + 1 : 0);
}

// An allocator that hands out one and the same block every time: a destination reallocated by the
// masked copy gets back its old address with its old bytes, and must still read 0 outside the mask.
class SameBlockAllocator : public vez::DataAllocator {
public:
	void allocate(int dims, const int *sizes, int type, int *&refcount, vez::uchar *&datastart,
	              vez::uchar *&data, size_t *step) override
	{
		EXPECT_LE(packedSteps(dims, sizes, type, step), sizeof(block));
		datastart = data = block;
		counter = 1;
		refcount = &counter;
	}
	void deallocate(int *, vez::uchar *, vez::uchar *) override {}
	alignas(16) vez::uchar block[256];
	int counter = 0;
};

TEST(CopyTest, NewDestinationAtTheOldAddressIsZeroed)
{
	SameBlockAllocator alloc;
	Mat dst;
	dst.allocator = &alloc;
	dst.create(2, 2, VEZ_8UC1);
	std::memset(alloc.block, 0x77, sizeof(alloc.block));
	const vez::uchar *old_address = dst.data;

	Mat src(3, 3, VEZ_8UC1), mask(3, 3, VEZ_8UC1);
	src = Scalar(9);
	mask = Scalar(0);
	mask.at<vez::uchar>(1, 1) = 1;
	src.copyTo(dst, mask);
	ASSERT_EQ(dst.data, old_address);
	for (int i = 0; i < 9; i++)
		EXPECT_EQ(dst.data[i], i == 4 ? 9 : 0) << i;
}

TEST(FillTest, ScalarAssignmentAndSetTo)
{
	// Zero bits fill with zeros; -0.0 is converted, so a float matrix gets the sign bit.
	Mat f(2, 3, VEZ_32FC1);
	f = Scalar(-0.0);
	EXPECT_TRUE(std::signbit(f.at<float>(1, 2)));
	f = Scalar(0);
	EXPECT_FALSE(std::signbit(f.at<float>(1, 2)));

	// A region is filled with the converted value and its parent keeps the rest.
	Mat parent(4, 50, VEZ_8UC3);
	parent = Scalar(1, 1, 1);
	Mat roi(parent, Rect(3, 1, 45, 2));
	roi = Scalar(300, -5, 2.5);
	EXPECT_EQ(roi.at<vez::uchar>(1, 134), 2);
	EXPECT_EQ(roi.at<vez::uchar>(1, 132), 255);
	EXPECT_EQ(roi.at<vez::uchar>(1, 133), 0);
	EXPECT_EQ(parent.at<vez::uchar>(1, 8), 1);
	EXPECT_EQ(parent.at<vez::uchar>(1, 144), 1);
	EXPECT_EQ(parent.at<vez::uchar>(0, 20), 1);

	// setTo: under a mask over more than one block of values, and without one.
	Mat big(3, 700, VEZ_MAKETYPE(VEZ_16S, 3)), mask(3, 700, VEZ_8UC1);
	big = Scalar(0);
	for (int i = 0; i < 2100; i++)
		mask.data[i] = i % 5 == 0;
	double values[] = {-7, 40000, 1.5};
	const short stored[] = {-7, 32767, 2};
	const Mat value(1, 3, VEZ_64FC1, values);
	big.setTo(value, mask);
	for (int i = 0; i < 2100; i++)
		for (int c = 0; c < 3; c++) {
			const short want = i % 5 ? 0 : stored[c];
			ASSERT_EQ(reinterpret_cast<short *>(big.data)[i * 3 + c], want) << i;
		}
	const double one = 11;
	big.setTo(one, vez::emptyOutputArray());
	EXPECT_EQ(big.ptr<short>(2)[2099], 11);

	// A matrix without data returns at once, whatever the value.
	Mat none;
	const Mat not_a_scalar(5, 5, VEZ_8UC1);
	none.setTo(not_a_scalar, vez::emptyOutputArray());
}

TEST(FillDeathTest, SetToChecksValueAndMask)
{
	Mat m(2, 2, VEZ_8UC3);
	const Mat not_a_scalar(2, 2, VEZ_8UC1), word_mask(2, 2, VEZ_16UC1);
	const double one = 1;
	EXPECT_DEATH(m.setTo(not_a_scalar, vez::emptyOutputArray()),
	             "Assertion `checkScalar\\(value, type\\(\\), _value.kind\\(\\), "
	             "_InputArray::MAT \\)' failed");
	EXPECT_DEATH(m.setTo(one, word_mask),
	             "Assertion `mask.empty\\(\\) \\|\\| mask.type\\(\\) == 0' failed");
}

TEST(FillTest, ScalarUnrolling)
{
	std::vector<vez::uchar> buf(8, 0xEE);
	const double four[] = {1, 2, 3, 4};
	vez::convertAndUnrollScalar(Mat(4, 1, VEZ_64FC1, (void *)four), VEZ_8UC3, buf.data(), 2);
	EXPECT_EQ(std::vector<vez::uchar>(buf.begin(), buf.begin() + 7),
	          (std::vector<vez::uchar>{1, 2, 3, 1, 2, 3, 0xEE}));
	const double five = 5;
	vez::convertAndUnrollScalar(Mat(1, 1, VEZ_64FC1, (void *)&five), VEZ_8UC3, buf.data(), 2);
	EXPECT_EQ(std::vector<vez::uchar>(buf.begin(), buf.begin() + 6),
	          std::vector<vez::uchar>(6, 5));
}

TEST(FillDeathTest, ScalarUnrollingChecks)
{
	std::vector<vez::uchar> buf(64);
	const double two[] = {1, 2};
	EXPECT_DEATH(vez::convertAndUnrollScalar(Mat(2, 1, VEZ_64FC1, (void *)two), VEZ_8UC3,
	                                         buf.data(), 2),
	             "Assertion `scn == 1' failed");
	EXPECT_DEATH(vez::convertAndUnrollScalar(Mat(2, 1, VEZ_64FC1, (void *)two), VEZ_USRTYPE1,
	                                         buf.data(), 2),
	             "convertAndUnrollScalar.*Assertion `func != 0' failed");
}

// dst(y, x) = src(rows - 1 - y, x) for code 0, src(y, cols - 1 - x) for code 1, both for -1.
Mat referenceFlip(const Mat &src, int code)
{
	Mat out(src.rows, src.cols, src.type());
	const size_t esz = src.elemSize();
	for (int y = 0; y < src.rows; y++)
		for (int x = 0; x < src.cols; x++) {
			const int sy = code <= 0 ? src.rows - 1 - y : y;
			const int sx = code != 0 ? src.cols - 1 - x : x;
			std::memcpy(out.ptr(y) + x * esz, src.ptr(sy) + sx * esz, esz);
		}
	return out;
}

TEST(FlipTest, EveryCodeAgainstTheReference)
{
	std::mt19937 rng(3);
	for (int type : {VEZ_8UC1, VEZ_8UC3, VEZ_32FC1, VEZ_64FC1, VEZ_MAKETYPE(VEZ_8U, 5)})
		for (int rows : {1, 2, 3, 5})
			for (int cols : {1, 2, 3, 4, 5, 17, 40})
				for (int code : {-1, 0, 1}) {
					Mat parent(rows + 2, cols + 3, type);
					fillRandom(parent, rng);
					const Mat src(parent, Rect(1, 1, cols, rows));
					const Mat want = referenceFlip(src, code);
					Mat out;
					vez::flip(src, out, code);
					ASSERT_TRUE(sameBytes(out, want))
					        << rows << "x" << cols << " code " << code;
					Mat in_place;
					src.copyTo(in_place);
					vez::flip(in_place, in_place, code);
					ASSERT_TRUE(sameBytes(in_place, want))
					        << "in place " << rows << "x" << cols;
				}
}

TEST(CopyCTest, Entries)
{
	uint8_t a[12], b[12] = {}, mask[12], c[12];
	for (int i = 0; i < 12; i++) {
		a[i] = (uint8_t)(i + 1);
		mask[i] = i % 3 == 0;
		c[i] = 0x55;
	}
	VezMat ha = vezMat(3, 4, VEZ_8UC1, a), hb = vezMat(3, 4, VEZ_8UC1, b);
	VezMat hm = vezMat(3, 4, VEZ_8UC1, mask), hc = vezMat(3, 4, VEZ_8UC1, c);
	vezCopy(&ha, &hb, nullptr);
	EXPECT_EQ(std::memcmp(a, b, 12), 0);
	vezCopy(&ha, &hc, &hm);
	for (int i = 0; i < 12; i++)
		EXPECT_EQ(c[i], i % 3 == 0 ? i + 1 : 0x55)
		        << "an existing array keeps its values outside the mask";

	vezSet(&hb, VezScalar{{200, 0, 0, 0}}, &hm);
	for (int i = 0; i < 12; i++)
		EXPECT_EQ(b[i], i % 3 == 0 ? 200 : i + 1);
	vezSet(&hb, VezScalar{{-3, 0, 0, 0}}, nullptr);
	EXPECT_EQ(b[11], 0);
	vezSet(&hb, VezScalar{{9, 0, 0, 0}}, nullptr);
	EXPECT_EQ(b[5], 9);
	vezSetZero(&hb);
	EXPECT_EQ(b[5], 0);

	vezFlip(&ha, nullptr, 1); // in place, left to right
	EXPECT_EQ(a[0], 4);
	EXPECT_EQ(a[3], 1);

	uint8_t t[12];
	VezMat ht = vezMat(4, 3, VEZ_8UC1, t);
	vezTranspose(&ha, &ht);
	EXPECT_EQ(t[1], a[4]);
	EXPECT_EQ(t[3], a[1]);

	// A header kind the library does not implement is reported and left alone.
	uint32_t other[8] = {0x42440000u, 1, 2, 3, 4, 5, 6, 7};
	EXPECT_EQ(printed_by([&] { vezSetZero(other); }),
	          "vezSetZero error:unsupported operation\n");
	EXPECT_EQ(other[1], 1u);
}

TEST(CopyCDeathTest, MismatchedHeaders)
{
	uint8_t a[15], b[15];
	VezMat h35 = vezMat(3, 5, VEZ_8UC1, a), h35b = vezMat(3, 5, VEZ_8UC1, b);
	VezMat h53 = vezMat(5, 3, VEZ_8UC1, b), h35s = vezMat(3, 5, VEZ_8SC1, b);
	EXPECT_DEATH(vezTranspose(&h35, &h35b),
	             "Assertion `src.rows == dst.cols && src.cols == dst.rows && src.type\\(\\) == "
	             "dst.type\\(\\)' failed");
	EXPECT_DEATH(
	        vezCopy(&h35, &h53, nullptr),
	        "Assertion `src.depth\\(\\) == dst.depth\\(\\) && src.size == dst.size' failed");
	EXPECT_DEATH(vezCopy(&h35, &h35s, nullptr),
	             "Assertion `src.depth\\(\\) == dst.depth\\(\\)");
	EXPECT_DEATH(vezFlip(&h35, &h53, 0), "Assertion `src.type\\(\\) == dst.type\\(\\) && "
	                                     "src.size\\(\\) == dst.size\\(\\)' failed");
}

} // namespace

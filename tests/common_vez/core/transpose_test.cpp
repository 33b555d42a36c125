// Transposition of every shape up to 5 x 5 (below one block, one block, one block and a tail in
// either direction) and larger regions, for the ten element sizes, out of place and in place,
// against a plain reference; then the sizes without a kernel and the empty sources.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vez/core.hpp"

namespace {

using vez::Mat;
using vez::Rect;

const int kElementSizes[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};

// An element type of esz bytes: 8-bit channels, or 16/32-bit ones where they divide the size.
int typeOfSize(int esz)
{
	if (esz % 4 == 0)
		return VEZ_MAKETYPE(VEZ_32S, esz / 4);
	if (esz % 2 == 0)
		return VEZ_MAKETYPE(VEZ_16U, esz / 2);
	return VEZ_MAKETYPE(VEZ_8U, esz);
}

void transposeFillRandom(Mat &m, std::mt19937 &rng)
{
	for (int y = 0; y < m.rows; y++)
		for (size_t i = 0; i < m.cols * m.elemSize(); i++)
			m.ptr(y)[i] = (uint8_t)rng();
}

bool isTransposeOf(const Mat &t, const Mat &src)
{
	const size_t esz = src.elemSize();
	if (t.rows != src.cols || t.cols != src.rows || t.type() != src.type())
		return false;
	for (int r = 0; r < src.rows; r++)
		for (int c = 0; c < src.cols; c++)
			if (std::memcmp(t.ptr(c) + r * esz, src.ptr(r) + c * esz, esz) != 0)
				return false;
	return true;
}

TEST(TransposeTest, EveryShapeAndElementSize)
{
	std::mt19937 rng(9);
	for (int esz : kElementSizes)
		for (int rows = 1; rows <= 5; rows++)
			for (int cols = 1; cols <= 5; cols++) {
				const int type = typeOfSize(esz);
				Mat src(rows, cols, type), dst;
				transposeFillRandom(src, rng);
				vez::transpose(src, dst);
				ASSERT_TRUE(isTransposeOf(dst, src))
				        << esz << " bytes, " << rows << "x" << cols;

				Mat self;
				src.copyTo(self);
				const vez::uchar *before = self.data;
				vez::transpose(self, self);
				ASSERT_TRUE(isTransposeOf(self, src))
				        << "onto itself " << rows << "x" << cols;
				// Square: in place; otherwise the create gives a new block.
				EXPECT_EQ(self.data == before, rows == cols);
			}
}

TEST(TransposeTest, RegionsOfLargerMatrices)
{
	std::mt19937 rng(10);
	for (int esz : {1, 3, 4, 16})
		for (const auto &shape : {std::pair{37, 23}, std::pair{8, 64}, std::pair{61, 61}}) {
			Mat parent(shape.first + 3, shape.second + 5, typeOfSize(esz));
			transposeFillRandom(parent, rng);
			const Mat src(parent, Rect(3, 2, shape.second, shape.first));
			Mat dparent(shape.second + 2, shape.first + 4, typeOfSize(esz));
			Mat dst(dparent, Rect(1, 1, shape.first, shape.second));
			vez::transpose(src, dst);
			ASSERT_EQ(dst.data, dparent.ptr(1) + esz);
			ASSERT_TRUE(isTransposeOf(dst, src))
			        << esz << " " << shape.first << "x" << shape.second;
		}
}

// A destination that keeps its own shape (a vector) passes a single row through.
TEST(TransposeTest, VectorDestinationTakesARowAsItIs)
{
	const std::vector<int> values = {4, 8, 15, 16, 23, 42};
	const Mat row(1, 6, VEZ_32SC1, (void *)values.data());
	std::vector<int> out;
	vez::transpose(row, out);
	EXPECT_EQ(out, values);
}

TEST(TransposeTest, EmptySources)
{
	Mat dst;
	vez::transpose(Mat(0, 4, VEZ_8UC1), dst);
	EXPECT_EQ(dst.rows, 4);
	EXPECT_EQ(dst.cols, 0);
	vez::transpose(Mat(3, 0, VEZ_32FC1), dst);
	EXPECT_EQ(dst.rows, 0);
	EXPECT_EQ(dst.cols, 3);
	Mat none;
	vez::transpose(none, dst);
	EXPECT_TRUE(dst.empty());
	Mat zero_square(0, 0, VEZ_8UC1);
	vez::transpose(zero_square, zero_square);
	EXPECT_TRUE(zero_square.empty());
}

TEST(TransposeDeathTest, SizesWithoutAKernel)
{
	for (int esz : {5, 7, 20}) {
		const Mat src(3, 2, VEZ_MAKETYPE(VEZ_8U, esz));
		Mat dst, square(2, 2, VEZ_MAKETYPE(VEZ_8U, esz));
		EXPECT_DEATH(vez::transpose(src, dst),
		             "void vez::transpose\\(vez::InputArray, vez::OutputArray\\): "
		             "Assertion `func != 0' failed");
		EXPECT_DEATH(vez::transpose(square, square), "Assertion `func != 0' failed");
	}
	const Mat wide(2, 2, VEZ_MAKETYPE(VEZ_8U, 33));
	Mat dst;
	EXPECT_DEATH(vez::transpose(wide, dst),
	             "Assertion `src.dims <= 2 && esz <= \\(size_t\\)32' failed");
	const int sizes[] = {2, 2, 2};
	Mat cube;
	cube.create(3, sizes, VEZ_8UC1);
	EXPECT_DEATH(vez::transpose(cube, dst),
	             "Assertion `src.dims <= 2 && esz <= \\(size_t\\)32' failed");
}

} // namespace

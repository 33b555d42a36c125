/*
 * Checks how NAryMatIterator splits a set of equally sized arrays into planes, the longest runs
 * that are contiguous in all of them. The constructor takes a null-terminated array list and sets
 * the caller's pointers or Mat headers to the first plane; each increment then moves them on in
 * place. Most cases use full matrices or views to fix the plane count and size, and the last one
 * covers inputs that end in an assertion.
 */
#include <vector>

#include <gtest/gtest.h>

#include "vez/core.hpp"

namespace {

using vez::Mat;
using vez::NAryMatIterator;

TEST(NAryMatIteratorTest, ContinuousArraysAreOnePlane)
{
	const Mat a(480, 640, VEZ_8UC1), b(480, 640, VEZ_8UC1);
	const Mat *arrays[] = {&a, &b, nullptr};
	vez::uchar *ptrs[2];
	NAryMatIterator it(arrays, ptrs);
	EXPECT_EQ(it.narrays, 2);
	EXPECT_EQ(it.planeCount, 1u);
	EXPECT_EQ(it.planeSize, 480u * 640u);
	EXPECT_EQ(it.outerDims, 0);
	// The single plane is also the last, so the increment must leave the index and both pointers
	// where they are.
	++it;
	EXPECT_EQ(it.planeIndex, 0u);
	EXPECT_EQ(ptrs[0], a.data);
	EXPECT_EQ(ptrs[1], b.data);
}

TEST(NAryMatIteratorTest, ViewsGiveOnePlanePerRow)
{
	const Mat parent(480, 640, VEZ_8UC1), dst(240, 320, VEZ_8UC1);
	// The view takes 320 of 640 bytes per row, so its rows are not adjacent. That forces dst to be
	// walked by row too, although its own data is continuous.
	const Mat view(parent, vez::Rect(0, 0, 320, 240));
	const Mat *arrays[] = {&view, &dst, nullptr};
	vez::uchar *ptrs[2];
	NAryMatIterator it(arrays, ptrs);
	EXPECT_EQ(it.planeCount, 240u);
	EXPECT_EQ(it.planeSize, 320u);
	EXPECT_EQ(it.outerDims, 1);
	for (int k = 1; k < 5; k++) {
		// The returned copy keeps the old index, while the caller's ptrs array has already moved:
		// at k = 1 the copy says 0 and ptrs[0] is at row 1.
		const NAryMatIterator before = it++;
		EXPECT_EQ(before.planeIndex, (size_t)k - 1);
		EXPECT_EQ(ptrs[0], view.data + k * 640);
		EXPECT_EQ(ptrs[1], dst.data + k * 320);
	}

	Mat planes[2];
	NAryMatIterator with_planes(arrays, planes, 2);
	EXPECT_EQ(planes[0].cols, 320);
	EXPECT_EQ(planes[0].rows, 1);
	// Plane headers borrow the data without owning a reference.
	EXPECT_EQ(planes[0].refcount, nullptr);
	++with_planes;
	EXPECT_EQ(planes[0].data, view.data + 640);
}

TEST(NAryMatIteratorTest, ThreeDimensionalViewWalksItsOuterDimensions)
{
	Mat box;
	const int sizes[] = {3, 4, 5};
	box.create(3, sizes, VEZ_8UC1);
	// Two of the four middle rows remain, so a plane is 2 * 5 = 10 bytes, while consecutive planes
	// lie 4 * 5 = 20 bytes apart.
	const vez::Range ranges[] = {vez::Range::all(), vez::Range(1, 3), vez::Range::all()};
	const Mat inner(box, ranges);
	const Mat *arrays[] = {&inner, nullptr};
	vez::uchar *ptr;
	NAryMatIterator it(arrays, &ptr);
	EXPECT_EQ(it.planeCount, 3u);
	EXPECT_EQ(it.planeSize, 10u);
	++it;
	EXPECT_EQ(ptr, inner.data + 20);
}

TEST(NAryMatIteratorTest, NoDataGivesNoPlanes)
{
	const Mat a, mask;
	const Mat *arrays[] = {&a, &mask, nullptr};
	// Non-null start values prove that the iterator itself writes the nulls.
	vez::uchar *ptrs[2] = {reinterpret_cast<vez::uchar *>(1),
	                       reinterpret_cast<vez::uchar *>(1)};
	NAryMatIterator it(arrays, ptrs);
	EXPECT_EQ(it.planeCount, 0u);
	EXPECT_EQ(it.planeSize, 0u);
	EXPECT_EQ(ptrs[0], nullptr);
	EXPECT_EQ(ptrs[1], nullptr);
}

TEST(NAryMatIteratorTest, BrokenPreconditions)
{
	const Mat a(2, 3, VEZ_8UC1), b(3, 2, VEZ_8UC1);
	const Mat *mismatched[] = {&a, &b, nullptr};
	vez::uchar *ptrs[1002];
	EXPECT_DEATH((void)NAryMatIterator(mismatched, ptrs),
	             "Assertion `A.size == arrays\\[i0\\]->size' failed");
	std::vector<const Mat *> many(1001, &a);
	many.push_back(nullptr);
	EXPECT_DEATH((void)NAryMatIterator(many.data(), ptrs),
	             "void vez::NAryMatIterator::init\\(const vez::Mat\\*\\*, "
	             "vez::Mat\\*, uchar\\*\\*, int\\): Assertion `narrays <= 1000' failed");
	// With an explicit count of 2, the null is an invalid entry instead of the end of the list.
	const Mat *with_hole[] = {&a, nullptr};
	EXPECT_DEATH((void)NAryMatIterator(with_hole, ptrs, 2),
	             "Assertion `arrays\\[i\\] != 0' failed");
	EXPECT_DEATH((void)NAryMatIterator(with_hole, static_cast<vez::uchar **>(nullptr)),
	             "Assertion `_arrays && \\(_ptrs \\|\\| _planes\\)' failed");
}

} // namespace

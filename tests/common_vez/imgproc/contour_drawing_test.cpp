// Contour drawing: the worked examples, pairs in every direction, boxes that grow to column and
// row 1, and points far outside the image (clipped: nothing written out of bounds).
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture.h"
#include "vez/contours.hpp"

namespace {

using Contours = std::vector<std::vector<VezPoint>>;

// The image as text, '#' for 255 and '.' for 0, rows separated by '|'.
std::string picture(const std::vector<uint8_t> &pixels, int cols)
{
	std::string out;
	for (size_t i = 0; i < pixels.size(); i++)
		out += (i && i % cols == 0 ? "|" : "") + std::string(pixels[i] == 255 ? "#" : ".");
	return out;
}

struct ContourDrawingCase {
	const char *name;
	Contours contours;
	const char *contoursPicture; // vezDrawContours on a 5 x 4 image of zeros
	const char *boxesPicture;    // vezDrawBoundingBoxes
};

// clang-format off
const ContourDrawingCase kCases[] = {
        {"horizontal pair",         {{{1, 1}, {4, 1}}},                         ".....|.###.|.....|.....", ".....|.###.|.....|....."},
        {"one point at the corner", {{{0, 0}}},                                 ".....|.....|.....|.....", "##...|#....|.....|....."},
        // The outline of the pair's box without its corner (2, 2).
        {"diagonal pair",           {{{0, 0}, {2, 2}}},                         "###..|#.#..|##...|.....", "###..|#.#..|##...|....."},
        {"vertical pair",           {{{3, 3}, {3, 0}}},                         "...#.|...#.|...#.|.....", "...#.|...#.|...#.|....."},
        {"empty contour",           {{}},                                       ".....|.....|.....|.....", ".....|.....|.....|....."},
        // Clipped: only the parts inside the image are marked.
        {"far outside",             {{{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}}}, ".....|.....|.....|.....", ".....|.....|.....|....."},
        {"across the image",        {{{-3, 1}, {8, 2}}},                        ".....|#####|#####|.....", ".....|#####|#####|....."},
        // The box grows from column cols - 1 (4).
        {"outside on the right",    {{{100, 1}, {200, 1}}},                     ".....|.....|.....|.....", ".....|....#|.....|....."},
};
// clang-format on

TEST(ContourDrawingTest, PairsAndBoxes)
{
	for (const ContourDrawingCase &c : kCases) {
		std::vector<uint8_t> pixels(20, 0);
		VezMat image = vezMat(4, 5, VEZ_8UC1, pixels.data());
		vezDrawContours(&image, c.contours);
		EXPECT_EQ(picture(pixels, 5), c.contoursPicture) << c.name;
		pixels.assign(20, 0);
		vezDrawBoundingBoxes(&image, c.contours);
		EXPECT_EQ(picture(pixels, 5), c.boxesPicture) << c.name;
	}
}

// Images the header check refuses, or without data, are left alone.
TEST(ContourDrawingTest, RefusedImagesDrawNothing)
{
	const Contours contours = {{{0, 0}, {3, 3}}};
	VezMat noData = vezMat(4, 5, VEZ_8UC1, nullptr);
	const std::string printed = zercam::test::printed_by([&] {
		vezDrawContours(&noData, contours);
		vezDrawBoundingBoxes(&noData, contours);
		vezDrawContours(nullptr, contours);
	});
	EXPECT_NE(printed, "");
}

} // namespace

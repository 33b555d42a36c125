// The output stage: distinct candidates in order, at most eight, and the moving pixels of every
// grid cell inside each written rectangle.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ivs/ivs_move/move_output.h"
#include "tests/ivs/ivs_move/move_scene.h"

namespace {

using ivs_move::CellGrid;
using ivs_move::write_result;
using vez::Rect;
using zercam::test::rects_of;

TEST(MoveOutput, DistinctCandidatesInOrderAtMostEight)
{
	const Rect a(0, 0, 16, 16), b(20, 0, 16, 16), c(0, 20, 16, 16);
	std::vector<Rect> nine;
	for (int i = 0; i < 9; i++)
		nine.emplace_back(i * 20, 40, 16, 16);
	const struct {
		const char *name;
		std::vector<Rect> candidates;
		std::vector<Rect> written;
	} cases[] = {
	        {"none", {}, {}},
	        {"duplicates once", {a, b, a, c, b}, {a, b, c}},
	        {"nine: the first eight", nine, {nine.begin(), nine.begin() + 8}},
	        {"a duplicate does not take a place",
	         {nine[0], nine[0], nine[1], nine[2], nine[3], nine[4], nine[5], nine[6], nine[7]},
	         {nine.begin(), nine.begin() + 8}},
	};
	const CellGrid grid{40, 40, 8, 4};
	for (const auto &c : cases) {
		move_param_output_t out{};
		EXPECT_EQ(write_result(c.candidates, nullptr, grid, &out), (int)c.written.size());
		EXPECT_EQ(rects_of(out), c.written) << c.name;
		EXPECT_EQ(out.flag, !c.written.empty());
		EXPECT_EQ(out.cellNum, 0) << "no mask, no cells";
	}
}

// Every cell (of the whole cells only) that meets the rectangle, counted inside it, against a
// count of every pixel.
TEST(MoveOutput, CellsCountOnlyPixelsInsideTheRectangle)
{
	const int w = 160, h = 100;
	const CellGrid grid{16, 24, w / 16, h / 24}; // rows 96..99 are in no cell
	vez::Mat mask(h, w, VEZ_8UC1);
	std::mt19937 rng(7);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			mask.ptr(y)[x] = rng() % 3 == 0;
	const Rect rects[] = {Rect(5, 7, 30, 20), Rect(0, 0, 160, 100), Rect(150, 90, 10, 10),
	                      Rect(17, 25, 1, 1), Rect(40, 50, 64, 30)};
	for (const Rect &r : rects) {
		move_param_output_t out{};
		write_result({r}, &mask, grid, &out);
		std::vector<std::pair<move_cell_t, int>> want;
		for (int row = 0; row < grid.per_col; row++)
			for (int col = 0; col < grid.per_row; col++) {
				int n = 0;
				for (int y = row * 24; y < row * 24 + 24; y++)
					for (int x = col * 16; x < col * 16 + 16; x++)
						n += mask.ptr(y)[x] && vez::Point(x, y).inside(r);
				if (n)
					want.push_back({{row, col}, n});
			}
		ASSERT_EQ(out.cellNum, (int)want.size()) << r.x << "," << r.y;
		for (size_t k = 0; k < want.size(); k++) {
			EXPECT_EQ(out.cell[k].row, want[k].first.row);
			EXPECT_EQ(out.cell[k].col, want[k].first.col);
			EXPECT_EQ(out.cellCount[k], want[k].second);
		}
	}
}

// 8x8 cells on a moving 640x360 frame give 3600 cells: the list stops at its 200 entries. A later
// rectangle without moving cells leaves the list of the earlier one.
TEST(MoveOutput, CellListStopsAt200)
{
	vez::Mat mask(360, 640, VEZ_8UC1);
	mask = vez::Scalar(1);
	const CellGrid grid{8, 8, 80, 45};
	move_param_output_t out{};
	write_result({Rect(0, 0, 640, 360)}, &mask, grid, &out);
	ASSERT_EQ(out.cellNum, MOVE_MAX_CELLS);
	EXPECT_EQ(out.cell[199].row, 2);
	EXPECT_EQ(out.cell[199].col, 39);
	EXPECT_EQ(out.cellCount[199], 64);

	vez::Mat(mask, Rect(600, 320, 40, 40)) = vez::Scalar(0);
	out = {};
	write_result({Rect(0, 0, 16, 8), Rect(600, 320, 40, 40)}, &mask, grid, &out);
	EXPECT_EQ(out.count, 2);
	EXPECT_EQ(out.cellNum, 2);
	EXPECT_EQ(out.cell[1].col, 1);
}

} // namespace

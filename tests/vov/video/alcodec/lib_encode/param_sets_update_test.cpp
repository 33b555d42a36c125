// The per-picture parameter-set adjustments: the QP slice headers count from, the ids of a new
// resolution, the HEVC tile grid and deblocking offsets of a request.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "src/vov/video/alcodec/lib_common_enc/tile_area.h"
#include "src/vov/video/alcodec/lib_encode/param_sets_update.h"

namespace {

TEST(ParamSetsUpdate, AvcPpsInitQpAndIds)
{
	TAvcPps pps{};
	TEncPicStatus status{};
	status.uFrameInfoValue = 26;
	status.iQP = 38; // the slice QP is not what slice_qp_delta counts from
	TEncRequestBytes req{};
	EXPECT_EQ(AL_AVC_UpdatePps(&pps, &status, &req), 0);
	EXPECT_EQ(pps.pic_init_qp_minus26, 0);
	EXPECT_EQ(pps.pic_parameter_set_id, 0);

	req.bResolutionChanged = 1;
	req.uResIdx = 3;
	EXPECT_EQ(AL_AVC_UpdatePps(&pps, &status, &req), 1);
	EXPECT_EQ(pps.pic_parameter_set_id, 3);
	EXPECT_EQ(pps.seq_parameter_set_id, 3);
}

// The grid the status writes is the grid the PPS gets, every width and height kept, up to 4
// columns with 22 rows (level 6); a grid the area cannot list has no tiles.
TEST(ParamSetsUpdate, HevcTileGrid)
{
	std::vector<uint16_t> heights22;
	for (int s = 0; s < 21; s++)
		heights22.push_back(uint16_t((s + 1) * 34 / 22 - s * 34 / 22));
	struct {
		int cols, rows;
		std::vector<uint16_t> widths, heights;
		int listed;
	} rows[] = {
	        {1, 4, {}, {9, 9, 8}, 1},
	        {2, 1, {30}, {}, 1},
	        {3, 2, {20, 20}, {17}, 1},
	        {4, 22, {16, 14, 16}, heights22, 1},
	        {20, 29, std::vector<uint16_t>(19, 3), std::vector<uint16_t>(28, 1), 0},
	};
	TEncSettings settings{};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.cols);
		THevcPps pps{};
		TEncPicStatus status{};
		status.uFrameInfoValue = 26;
		status.uCuQpDeltaDepth = 2;
		EXPECT_EQ(AL_TileArea_Write(&status, row.widths.data(), row.cols,
		                            row.heights.data(), row.rows),
		          row.listed);
		TEncRequestBytes req{};
		EXPECT_EQ(AL_HEVC_UpdatePps(&pps, &settings, &status, &req, 0), 0);
		EXPECT_EQ(pps.init_qp_minus26, 0);
		EXPECT_EQ(pps.diff_cu_qp_delta_depth, 2);
		bool tiles = row.listed && row.cols > 1;
		EXPECT_EQ(pps.tiles_enabled_flag, tiles);
		if (!tiles)
			continue;
		EXPECT_EQ(pps.num_tile_columns_minus1, row.cols - 1);
		EXPECT_EQ(pps.num_tile_rows_minus1, row.rows - 1);
		EXPECT_EQ(std::vector<uint16_t>(pps.column_width, pps.column_width + row.cols - 1),
		          row.widths);
		EXPECT_EQ(std::vector<uint16_t>(pps.row_height, pps.row_height + row.rows - 1),
		          row.heights);
	}
}

TEST(ParamSetsUpdate, HevcRequestOffsetsKeepThePps)
{
	TEncSettings settings{};
	settings.tChParam[0].eEncTools = 1u << 2;  // loop filter
	settings.tChParam[0].uPpsParam = 1u << 12; // deblocking override
	THevcPps pps{};
	TEncPicStatus status{};
	status.uFrameInfoValue = 26;
	TEncRequestBytes req{};
	req.bFilterOffsetsChanged = 1;
	req.iBetaOffset = -2;
	req.iTcOffset = 3;
	EXPECT_EQ(AL_HEVC_UpdatePps(&pps, &settings, &status, &req, 0), 0);
	EXPECT_EQ(pps.pps_beta_offset_div2, -2);
	EXPECT_EQ(pps.pps_tc_offset_div2, 3);
	req.bFilterOffsetsChanged = 0;
	req.bResolutionChanged = 1;
	req.uResIdx = 2;
	EXPECT_EQ(AL_HEVC_UpdatePps(&pps, &settings, &status, &req, 0), 1);
	EXPECT_EQ(pps.pps_pic_parameter_set_id, 2);
	EXPECT_EQ(pps.pps_seq_parameter_set_id, 2);
}

} // namespace

// Schedulers of two to four encoder cores on the simulated encoder's pattern core: channels of
// HEVC tiles, one tile column per core, beside one-core and JPEG channels, and the tile columns in
// the command words each core is given, in the stream parts and in the picture's tile grid.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/sim/zvpu/phys_bus.h"
#include "src/vov/video/alcodec/lib_common_enc/tile_area.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_skip.h"
#include "tests/vov/video/alcodec/lib_scheduler_enc/scheduler_picture_test.h"
#include "tests/vov/video/alcodec/support/scheduler_rig.h"

namespace {

using alcodec_test::channel_param;
using alcodec_test::drive_at_once;
using alcodec_test::expect_parts_inside;
using alcodec_test::Output;
using alcodec_test::pictures_of;
using alcodec_test::PictureTest;
using alcodec_test::qvga;
using alcodec_test::random_jobs;
using alcodec_test::SchedulerRig;
using plat::sim::ZvpuConfig;

TEncChanParam tiles(int cores, uint16_t width, uint16_t height, uint16_t slices = 1)
{
	TEncChanParam p = channel_param(AL_PROFILE_HEVC_MAIN, width, height);
	p.uNumCore = uint8_t(cores);
	p.uNumSlices = slices;
	return p;
}

// Four callers at once, each with its channel: two of tiles over every core, a one-core HEVC
// channel and a JPEG channel, on cores whose jobs take random lengths and times.
TEST_F(PictureTest, FourCallersOnTwoToFourCores)
{
	constexpr uint32_t kPictures = 12;
	for (int n = 2; n <= 4; n++) {
		SCOPED_TRACE(std::to_string(n) + " cores");
		rig_.reset();
		SchedulerRig &rig = start(random_jobs(uint32_t(n)), n);
		uint32_t error = 0;
		std::vector<uint8_t> ids = {
		        rig.create(tiles(n, 640, 480), &error),
		        rig.create(tiles(n, 640, 480, 3), &error),
		        rig.create(qvga(AL_PROFILE_HEVC_MAIN), &error),
		        rig.create(qvga(AL_PROFILE_JPEG), &error),
		};
		for (uint8_t id : ids) {
			ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL);
			rig.add_stream_buffers(id, 3, 256 * 1024);
		}
		ASSERT_TRUE(drive_at_once(rig, ids, kPictures));
		const int columns[] = {n, n, 1, 1};
		const int slices[] = {1, 3, 1, 1};
		auto outs = rig.outputs();
		for (size_t c = 0; c < ids.size(); c++) {
			SCOPED_TRACE("channel " + std::to_string(c));
			EXPECT_EQ(pictures_of(outs, ids[c]).size(), kPictures);
			for (const Output &o : outs) {
				if (o.channel != ids[c] || o.end_of_stream)
					continue;
				EXPECT_EQ(o.status.eErrorCode, 0u);
				EXPECT_EQ(o.status.iNumParts, columns[c] * slices[c]);
				if (c < 3) {
					EXPECT_EQ(o.status.uNumTileCols, columns[c]);
				}
				expect_parts_inside(rig, o);
			}
		}
	}
}

// The command words of block K of a core's list, read where the core reads them.
struct CoreLists {
	std::vector<uint32_t> lists;
	plat::sim::PhysBus bus{plat::sim::ZvpuBusWindow::from_root()};

	uint32_t word(int core, int k, int w)
	{
		uint32_t value;
		std::memcpy(&value,
		            bus.at(lists[size_t(core)] + 512u * uint32_t(k) + 4u * uint32_t(w), 4),
		            4);
		return value;
	}
};

struct TileRow {
	int cores;
	uint16_t slices;
	std::vector<uint16_t> widths;
};

// At 1920 pixels (60 CTBs) the columns are cut on 64-pixel bounds: 30/30, 20/20/20 and
// 16/14/16/14. Each core's words carry its column, the stream holds one part per tile from each
// core's own place, and the status lists every width and, over 22 slices, every row height.
TEST_F(PictureTest, TileColumnsOfFullHdInTheWordsTheStreamAndTheGrid)
{
	const TileRow rows[] = {
	        {2, 1, {30, 30}},
	        {3, 2, {20, 20, 20}},
	        {4, 1, {16, 14, 16, 14}},
	        {4, 22, {16, 14, 16, 14}},
	};
	for (const TileRow &row : rows) {
		SCOPED_TRACE(std::to_string(row.cores) + " cores, " + std::to_string(row.slices) +
		             " slices");
		rig_.reset();
		ZvpuConfig config;
		config.timing = ZvpuConfig::Timing::manual;
		SchedulerRig &rig = start(config, row.cores);
		uint32_t error = 0;
		uint8_t id = rig.create(tiles(row.cores, 1920, 1080, row.slices), &error);
		ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL);
		rig.add_stream_buffers(id, 1, 949248);
		ASSERT_TRUE(rig.encode(id, 0));
		CoreLists lists;
		ASSERT_TRUE(device().wait_for_log([&](const std::vector<std::string> &texts) {
			lists.lists.clear();
			for (const std::string &text : texts) {
				int core = 0;
				unsigned list = 0;
				if (std::sscanf(text.c_str(), "start core %d list 0x%x", &core,
				                &list) == 2)
					lists.lists.push_back(list);
			}
			return lists.lists.size() == size_t(row.cores);
		}));
		const int rows_of_ctbs = (1080 + 31) / 32;
		std::vector<uint16_t> heights;
		for (int k = 0; k < row.slices; k++)
			heights.push_back(uint16_t((k + 1) * rows_of_ctbs / row.slices -
			                           k * rows_of_ctbs / row.slices));
		uint32_t first = 0;
		for (int c = 0; c < row.cores; c++) {
			for (int k = 0; k < row.slices; k++) {
				EXPECT_EQ((lists.word(c, k, 3) >> 27) & 1, 1u) << "tiles on";
				EXPECT_EQ((lists.word(c, k, 7) & 0x3FF) + 1, row.widths[size_t(c)]);
				EXPECT_EQ(((lists.word(c, k, 7) >> 12) & 0x3FF) + 1,
				          heights[size_t(k)]);
				EXPECT_EQ(lists.word(c, k, 11) & 0x3FF, first);
				EXPECT_EQ(((lists.word(c, k, 11) >> 12) & 0x3FF) + 1,
				          row.widths[size_t(c)]);
			}
			first += row.widths[size_t(c)];
		}
		for (int c = 0; c < row.cores; c++)
			ASSERT_TRUE(device().step(c));
		ASSERT_TRUE(rig.wait([](auto &outs) { return outs.size() == 1; }));
		Output out = rig.outputs()[0];
		EXPECT_EQ(out.status.eErrorCode, 0u);
		ASSERT_EQ(out.status.iNumParts, row.cores * row.slices);
		expect_parts_inside(rig, out);
		// Each tile starts at its own core's place: the parts of a slice follow one
		// another.
		const auto &buffer = rig.stream_buffer(id, out.tag1);
		std::vector<TStreamPart> parts(size_t(out.status.iNumParts));
		std::memcpy(parts.data(), buffer.virt() + out.status.uStreamPartOffset,
		            parts.size() * sizeof(TStreamPart));
		for (size_t i = 1; i < parts.size(); i++)
			EXPECT_GE(parts[i].iOffset, parts[i - 1].iOffset + parts[i - 1].iSize) << i;
		EXPECT_EQ(out.status.uNumTileCols, row.cores);
		EXPECT_EQ(out.status.uNumSlices, row.slices);
		std::vector<uint16_t> widths, listed_heights;
		for (int i = 0; i + 1 < row.cores; i++)
			widths.push_back(AL_TileArea_ColumnWidth(&out.status, i));
		for (int j = 0; j + 1 < row.slices; j++)
			listed_heights.push_back(AL_TileArea_RowHeight(&out.status, j));
		EXPECT_EQ(widths, std::vector<uint16_t>(row.widths.begin(), row.widths.end() - 1));
		EXPECT_EQ(listed_heights,
		          std::vector<uint16_t>(heights.begin(), heights.end() - 1));
	}
}

// The skipped picture a tiled channel keeps for rate control has the grid every other picture
// has, and so the PPS lists: one tile per core and slice.
TEST_F(PictureTest, SkippedPictureOfTilesHasTheGridOfTheOthers)
{
	SchedulerRig &rig = start({}, 3);
	uint32_t error = 0;
	TEncChanParam p = tiles(3, 1920, 1080, 2);
	p.tRCParam.eOptions |= alcodec::kRcSkip;
	uint8_t id = rig.create(p, &error);
	ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL);
	const TSkippedPicture &skip = AL_SchedulerEnc_GetChannelCtx(rig.scheduler(), id)->tSkipPict;
	ASSERT_NE(skip.pBuffer, nullptr);
	EXPECT_EQ(skip.iNumTiles, 3 * 2);
}

} // namespace

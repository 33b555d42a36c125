// Channels with sub-frame latency through the encoder scheduler and the simulated encoder's pattern
// core: each slice has a stream buffer of its own, so the cores end every slice with an interrupt,
// and each slice goes out on its own as soon as the slices before it have, with its own status.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_common_enc/tile_area.h"
#include "tests/vov/video/alcodec/lib_scheduler_enc/scheduler_picture_test.h"
#include "tests/vov/video/alcodec/support/scheduler_rig.h"

namespace {

using alcodec_test::drive_at_once;
using alcodec_test::expect_parts_inside;
using alcodec_test::Output;
using alcodec_test::part_tag;
using alcodec_test::PictureTest;
using alcodec_test::random_jobs;
using alcodec_test::SchedulerRig;
using plat::sim::ZvpuConfig;

constexpr uint32_t kStreamBytes = 64 * 1024;

TEncChanParam low_latency(AL_EProfile profile, int cores, uint16_t slices)
{
	TEncChanParam p = alcodec_test::channel_param(profile, 320, 240);
	p.uNumCore = uint8_t(cores);
	p.uNumSlices = slices;
	p.bSubframeLatency = 1;
	p.tGopParam.uNumB = 0;
	return p;
}

std::vector<Output> outputs_of(const std::vector<Output> &outs, uint8_t id)
{
	std::vector<Output> mine;
	for (const Output &o : outs)
		if (o.channel == id && !o.end_of_stream && !o.destroyed)
			mine.push_back(o);
	return mine;
}

// Every picture came out as SLICES outputs in a row, slice k in the k-th, each in a stream buffer
// of its own with one part and its own flags: the parameter sets go with the first, the picture
// ends with the last, and only the last gives the source back.
void expect_slice_outputs(SchedulerRig &rig, const std::vector<Output> &outs, uint8_t id,
                          uint32_t pictures, int slices)
{
	std::vector<Output> mine = outputs_of(outs, id);
	ASSERT_EQ(mine.size(), size_t(pictures) * size_t(slices));
	for (uint32_t pic = 0; pic < pictures; pic++) {
		std::set<uintptr_t> buffers;
		for (int k = 0; k < slices; k++) {
			SCOPED_TRACE("picture " + std::to_string(pic) + " slice " +
			             std::to_string(k));
			const Output &o = mine[pic * size_t(slices) + size_t(k)];
			EXPECT_EQ(o.status.uSrcUserParam, pic);
			EXPECT_EQ(o.status.eErrorCode, 0u);
			EXPECT_EQ(bool(o.status.bIsFirstSlice), k == 0);
			EXPECT_EQ(bool(o.status.bIsLastSlice), k == slices - 1);
			ASSERT_EQ(o.status.iNumParts, 1);
			expect_parts_inside(rig, o);
			plat::sim::PatternTag tag = part_tag(rig, o, 0);
			EXPECT_EQ(tag.magic, plat::sim::kPatternTagMagic);
			EXPECT_EQ(tag.slice, uint32_t(k));
			buffers.insert(o.tag1);
		}
		EXPECT_EQ(buffers.size(), size_t(slices)) << "a stream buffer per slice";
	}
}

struct Layout {
	AL_EProfile profile;
	int cores;
	uint16_t slices;
};

// Callers at once on cores whose jobs take random lengths and times: one-step channels on one
// core, two-step AVC on two and three; every slice of every picture once, in order.
TEST_F(PictureTest, SubframeSlicesGoOutInOrderEachInItsOwnBuffer)
{
	constexpr uint32_t kPictures = 6;
	const Layout layouts[] = {
	        {AL_PROFILE_AVC_HIGH, 2, 4},
	        {AL_PROFILE_AVC_HIGH, 3, 6},
	        {AL_PROFILE_AVC_HIGH, 1, 3},
	        {AL_PROFILE_HEVC_MAIN, 1, 3},
	};
	SchedulerRig &rig = start(random_jobs(31), 4);
	std::vector<uint8_t> ids;
	for (const Layout &l : layouts) {
		uint32_t error = 0;
		uint8_t id = rig.create(low_latency(l.profile, l.cores, l.slices), &error);
		ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL) << error;
		rig.add_stream_buffers(id, 3 * l.slices, kStreamBytes);
		ids.push_back(id);
	}
	ASSERT_TRUE(drive_at_once(rig, ids, kPictures));
	auto outs = rig.outputs();
	for (size_t i = 0; i < ids.size(); i++) {
		SCOPED_TRACE("layout " + std::to_string(i));
		expect_slice_outputs(rig, outs, ids[i], kPictures, layouts[i].slices);
	}
	EXPECT_TRUE(device().violations().empty());
}

// Four AVC slices on two cores, stepped by hand: core 1 writes slices 1 and 3 before core 0 writes
// 0 and 2. Each slice ends with an interrupt of its own (4c + 2), none lost; slice 1 is held until
// slice 0 is out, and then goes out right behind it.
TEST_F(PictureTest, SubframeHoldsALaterSliceUntilTheEarlierOnesAreOut)
{
	ZvpuConfig config;
	config.timing = ZvpuConfig::Timing::manual;
	SchedulerRig &rig = start(config, 2);
	uint32_t error = 0;
	uint8_t id = rig.create(low_latency(AL_PROFILE_AVC_HIGH, 2, 4), &error);
	ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL) << error;
	rig.add_stream_buffers(id, 4, kStreamBytes);
	ASSERT_TRUE(rig.encode(id, 0));
	ASSERT_TRUE(device().step(0));
	ASSERT_TRUE(device().step(1));
	ASSERT_TRUE(device().wait_for_log([](const std::vector<std::string> &texts) {
		return std::count_if(texts.begin(), texts.end(), [](const std::string &t) {
			       return t.rfind("start second step core ", 0) == 0;
		       }) == 2;
	}));
	ASSERT_TRUE(device().step(1));
	auto delivered = [](int number, size_t times) {
		return [number, times](const std::vector<std::string> &texts) {
			return size_t(std::count(texts.begin(), texts.end(),
			                         "deliver " + std::to_string(number))) >= times;
		};
	};
	// The interrupt thread takes an interrupt only once it handled the one before.
	ASSERT_TRUE(device().wait_for_log(delivered(6, 2)));
	EXPECT_EQ(rig.outputs().size(), 0u) << "slice 1 went out before slice 0";
	ASSERT_TRUE(device().step(0));
	ASSERT_TRUE(rig.wait([](auto &outs) { return outs.size() == 4; }));
	expect_slice_outputs(rig, rig.outputs(), id, 1, 4);
	EXPECT_EQ(logged("latch 0"), 1u);
	EXPECT_EQ(logged("latch 4"), 1u);
	EXPECT_EQ(logged("latch 2"), 2u);
	EXPECT_EQ(logged("latch 6"), 2u);
	EXPECT_EQ(logged("deliver 2") + logged("deliver 6"), 4u);
}

// Two HEVC tile columns on cores of random latencies: a slice goes out once both cores coded
// their column of it, in slice order, one part per column. The parameter sets that go out with
// slice 0 are written from its status before the picture ends, so every slice's status lists the
// grid: at 320 wide 6 and 4 CTB columns (cut on 64-pixel bounds), and the slices' 2, 3 and 3 rows.
TEST_F(PictureTest, SubframeTilesListTheGridInEverySlicesStatus)
{
	constexpr uint32_t kPictures = 4;
	constexpr int kSlices = 3;
	SchedulerRig &rig = start(random_jobs(17), 2);
	uint32_t error = 0;
	uint8_t id = rig.create(low_latency(AL_PROFILE_HEVC_MAIN, 2, kSlices), &error);
	ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL) << error;
	rig.add_stream_buffers(id, 3 * kSlices, kStreamBytes);
	ASSERT_TRUE(drive_at_once(rig, {id}, kPictures));
	std::vector<Output> mine = outputs_of(rig.outputs(), id);
	ASSERT_EQ(mine.size(), size_t(kPictures) * kSlices);
	for (size_t n = 0; n < mine.size(); n++) {
		SCOPED_TRACE("output " + std::to_string(n));
		const TEncPicStatus &st = mine[n].status;
		const int k = int(n % kSlices);
		EXPECT_EQ(st.uSrcUserParam, n / kSlices);
		EXPECT_EQ(bool(st.bIsFirstSlice), k == 0);
		EXPECT_EQ(st.eErrorCode, 0u);
		ASSERT_EQ(st.iNumParts, 2);
		expect_parts_inside(rig, mine[n]);
		for (int part = 0; part < 2; part++) {
			plat::sim::PatternTag tag = part_tag(rig, mine[n], part);
			EXPECT_EQ(tag.slice, uint32_t(k)) << "part " << part;
		}
		ASSERT_EQ(st.uNumTileCols, 2);
		ASSERT_EQ(st.uNumSlices, kSlices);
		EXPECT_EQ(AL_TileArea_ColumnWidth(&st, 0), 6);
		EXPECT_EQ(AL_TileArea_RowHeight(&st, 0), 2);
		EXPECT_EQ(AL_TileArea_RowHeight(&st, 1), 3);
	}
	EXPECT_TRUE(device().violations().empty());
}

} // namespace

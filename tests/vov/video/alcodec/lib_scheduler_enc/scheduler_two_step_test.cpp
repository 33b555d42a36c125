// AVC channels on two to four cores through the encoder scheduler and the simulated encoder's
// pattern core: each picture's first step on every core, then its second on min(cores, slices)
// cores from their share's first block, and outputs that hold every slice once, in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "tests/vov/video/alcodec/lib_scheduler_enc/scheduler_picture_test.h"
#include "tests/vov/video/alcodec/support/scheduler_rig.h"

namespace {

using alcodec_test::channel_param;
using alcodec_test::drive;
using alcodec_test::drive_at_once;
using alcodec_test::expect_parts_inside;
using alcodec_test::Output;
using alcodec_test::part_tag;
using alcodec_test::pictures_of;
using alcodec_test::PictureTest;
using alcodec_test::random_jobs;
using alcodec_test::SchedulerRig;
using plat::sim::ZvpuConfig;

constexpr uint32_t kBlockBytes = 512;

TEncChanParam avc(int cores, uint16_t slices)
{
	TEncChanParam p = channel_param(AL_PROFILE_AVC_HIGH, 320, 240);
	p.uNumCore = uint8_t(cores);
	p.uNumSlices = slices;
	return p;
}

// Every picture of channel ID came out once, in order, without error, part k holding slice k.
void expect_slices_in_order(SchedulerRig &rig, const std::vector<Output> &outs, uint8_t id,
                            uint32_t pictures, int slices)
{
	std::vector<uint32_t> expected(pictures);
	for (uint32_t i = 0; i < pictures; i++)
		expected[i] = i;
	EXPECT_EQ(pictures_of(outs, id), expected) << "every source back once, in order";
	for (const Output &o : outs) {
		if (o.channel != id || o.end_of_stream || o.destroyed)
			continue;
		SCOPED_TRACE("picture " + std::to_string(o.status.uSrcUserParam));
		EXPECT_EQ(o.status.eErrorCode, 0u);
		ASSERT_EQ(o.status.iNumParts, slices);
		expect_parts_inside(rig, o);
		for (int k = 0; k < slices; k++) {
			plat::sim::PatternTag tag = part_tag(rig, o, k);
			EXPECT_EQ(tag.magic, plat::sim::kPatternTagMagic) << k;
			EXPECT_EQ(tag.slice, uint32_t(k));
		}
	}
}

struct Start {
	bool second;
	int core;
	uint32_t list;
};

// The device's starts and end latches in the order it logged them.
struct DeviceEvents {
	std::vector<Start> starts;
	// Per start, the latches logged before it.
	std::vector<std::vector<int>> latches_before;
	std::vector<int> latches;

	explicit DeviceEvents(const std::vector<std::string> &texts)
	{
		for (const std::string &text : texts) {
			int core = 0, number = 0;
			unsigned list = 0;
			if (std::sscanf(text.c_str(), "start second step core %d list 0x%x", &core,
			                &list) == 2)
				add({true, core, list});
			else if (std::sscanf(text.c_str(), "start core %d list 0x%x", &core,
			                     &list) == 2)
				add({false, core, list});
			else if (std::sscanf(text.c_str(), "latch %d", &number) == 1)
				latches.push_back(number);
		}
	}
	void add(Start start)
	{
		starts.push_back(start);
		latches_before.push_back(latches);
	}
	size_t count_latches(const std::vector<int> &of, int slot) const
	{
		return size_t(std::count_if(of.begin(), of.end(),
		                            [slot](int n) { return n % 4 == slot; }));
	}
};

struct Row {
	int cores;
	uint16_t slices;
	int stream_buffers;
};

// One channel at a time, immediate jobs: the log shows per picture starts 2 on every core, then,
// once every core's first step has ended (interrupt 4c), starts 8 on min(cores, slices) cores at
// their share's first block, each ending on 4c + 2. With one stream buffer the second step of a
// picture cannot wait for the next picture's first: that one needs the buffer this one's output
// gives back.
TEST_F(PictureTest, TwoStepAvcStartsBothStepsOnTheirCores)
{
	constexpr uint32_t kPictures = 3;
	const Row rows[] = {{2, 4, 3}, {2, 3, 3}, {3, 2, 3}, {4, 1, 3}, {4, 6, 3}, {2, 2, 1}};
	for (const Row &row : rows) {
		SCOPED_TRACE(std::to_string(row.cores) + " cores, " + std::to_string(row.slices) +
		             " slices, " + std::to_string(row.stream_buffers) + " stream buffers");
		rig_.reset();
		SchedulerRig &rig = start({}, row.cores);
		uint32_t error = 0;
		uint8_t id = rig.create(avc(row.cores, row.slices), &error);
		ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL) << error;
		rig.add_stream_buffers(id, row.stream_buffers, 256 * 1024);
		ASSERT_TRUE(drive(rig, {id}, kPictures));
		auto outs = rig.outputs();
		expect_slices_in_order(rig, outs, id, kPictures, row.slices);

		int second = std::min<int>(row.cores, row.slices);
		DeviceEvents events(device().log().texts());
		std::vector<Start> firsts, seconds;
		for (const Start &s : events.starts)
			(s.second ? seconds : firsts).push_back(s);
		ASSERT_EQ(firsts.size(), size_t(kPictures) * size_t(row.cores));
		ASSERT_EQ(seconds.size(), size_t(kPictures) * size_t(second));
		for (uint32_t pic = 0; pic < kPictures; pic++) {
			SCOPED_TRACE("picture " + std::to_string(pic));
			for (int c = 0; c < row.cores; c++)
				EXPECT_EQ(firsts[pic * size_t(row.cores) + size_t(c)].core, c);
			for (int i = 0; i < second; i++) {
				size_t at = pic * size_t(second) + size_t(i);
				const Start &s = seconds[at];
				EXPECT_EQ(s.core, i);
				const Start &own = firsts[pic * size_t(row.cores) + size_t(i)];
				int block =
				        SliceShareEnd8(uint8_t(row.cores), row.slices, uint8_t(i));
				EXPECT_EQ(s.list, own.list + kBlockBytes * uint32_t(block))
				        << "the share's first block of the picture's own list";
			}
			// Its second step starts once the first steps of this and the earlier
			// pictures have all ended.
			size_t index = size_t(
			        std::find_if(
			                events.starts.begin(), events.starts.end(),
			                [&](const Start &s) {
				                return s.second &&
				                       s.list == seconds[pic * size_t(second)].list;
			                }) -
			        events.starts.begin());
			EXPECT_GE(events.count_latches(events.latches_before[index], 0),
			          size_t(pic + 1) * size_t(row.cores));
		}
		EXPECT_EQ(events.count_latches(events.latches, 0), firsts.size());
		EXPECT_EQ(events.count_latches(events.latches, 2), seconds.size());
	}
}

// Callers of a two-step channel with more slices than cores, one with fewer, and a one-core
// channel at once, on cores whose jobs take random lengths and times.
TEST_F(PictureTest, TwoStepAvcCallersOnTwoToFourCores)
{
	constexpr uint32_t kPictures = 8;
	for (int n = 2; n <= 4; n++) {
		SCOPED_TRACE(std::to_string(n) + " cores");
		rig_.reset();
		SchedulerRig &rig = start(random_jobs(uint32_t(n) + 10), n);
		uint32_t error = 0;
		const uint16_t slices[] = {uint16_t(n + 1), 1, 2};
		std::vector<uint8_t> ids = {
		        rig.create(avc(n, slices[0]), &error),
		        rig.create(avc(n, slices[1]), &error),
		        rig.create(avc(1, slices[2]), &error),
		};
		for (uint8_t id : ids) {
			ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL) << error;
			rig.add_stream_buffers(id, 2, 256 * 1024);
		}
		ASSERT_TRUE(drive_at_once(rig, ids, kPictures));
		auto outs = rig.outputs();
		for (size_t c = 0; c < ids.size(); c++) {
			SCOPED_TRACE("channel " + std::to_string(c));
			expect_slices_in_order(rig, outs, ids[c], kPictures, slices[c]);
		}
	}
}

} // namespace

// A picture's second step alone needs fewer cores than the channel has: the job another channel
// runs on the others meanwhile is left to end.
TEST_F(PictureTest, ASecondStepAloneLeavesTheOtherCoresToOtherChannels)
{
	ZvpuConfig config;
	config.timing = ZvpuConfig::Timing::manual;
	SchedulerRig &rig = start(config, 3);
	uint32_t error = 0;
	uint8_t two_step = rig.create(avc(3, 1), &error);
	uint8_t other = rig.create(alcodec_test::qvga(AL_PROFILE_HEVC_MAIN), &error);
	ASSERT_NE(two_step, AL_SCHEDULER_NO_CHANNEL);
	ASSERT_NE(other, AL_SCHEDULER_NO_CHANNEL);
	rig.add_stream_buffers(two_step, 1, 256 * 1024);
	rig.add_stream_buffers(other, 1, 256 * 1024);
	ASSERT_TRUE(rig.encode(two_step, 0));
	ASSERT_TRUE(rig.encode(other, 0));
	for (int c = 0; c < 3; c++)
		ASSERT_TRUE(device().step(c));
	// The other channel starts on a core the second step does not need, then the second step
	// on core 0. The channel's core is read only once that start is logged: the scheduler moves
	// an idle channel to a free core when step 1 ends, and the log orders that move before this
	// read.
	ASSERT_TRUE(device().wait_for_log([](const std::vector<std::string> &texts) {
		return std::any_of(texts.begin(), texts.end(), [](const std::string &t) {
			return t.rfind("start second step core 0", 0) == 0;
		});
	}));
	const int core = AL_SchedulerEnc_GetChannelCtx(rig.scheduler(), other)->uFirstCore;
	ASSERT_NE(core, 0);
	EXPECT_EQ(logged("abort core " + std::to_string(core)), 0u);
	ASSERT_TRUE(device().step(0));
	ASSERT_TRUE(device().step(core));
	ASSERT_TRUE(rig.wait([](auto &outs) { return outs.size() == 2; }));
	for (const Output &o : rig.outputs())
		EXPECT_EQ(o.status.eErrorCode, 0u) << int(o.channel);
}

// A new resolution waits until no picture is in flight; the second step of the picture before it
// goes on meanwhile, and the new size holds from the next picture on.
TEST_F(PictureTest, ASecondStepGoesOnWhileANewResolutionWaits)
{
	SchedulerRig &rig = start({}, 2);
	uint32_t error = 0;
	uint8_t id = rig.create(avc(2, 2), &error);
	ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL) << error;
	rig.add_stream_buffers(id, 2, 256 * 1024);
	TEncRequestInfo change{};
	change.uFlags = AL_REQ_INPUT_RESOLUTION | AL_REQ_RESTART_GOP;
	change.uNewWidth = 160;
	change.uNewHeight = 128;
	ASSERT_TRUE(rig.encode(id, 0));
	ASSERT_TRUE(rig.encode(id, 1, change));
	ASSERT_TRUE(rig.end_stream(id));
	ASSERT_TRUE(rig.wait([&](auto &outs) {
		return std::any_of(outs.begin(), outs.end(), [&](const Output &o) {
			return o.channel == id && o.end_of_stream;
		});
	}));
	expect_slices_in_order(rig, rig.outputs(), id, 2, 2);
	EXPECT_EQ(AL_SchedulerEnc_GetChannelCtx(rig.scheduler(), id)->tChanParam.uEncWidth, 160);
	DeviceEvents events(device().log().texts());
	ASSERT_GE(events.starts.size(), 3u);
	EXPECT_FALSE(events.starts[0].second);
	EXPECT_FALSE(events.starts[1].second);
	EXPECT_TRUE(events.starts[2].second) << "picture 0's second step before picture 1";
}

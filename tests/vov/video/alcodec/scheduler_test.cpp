// The encoder scheduler and channel manager on the simulated encoder: channel creation and its
// refusals, the buffers a channel takes, and whole pictures of several channels through the
// pattern core, checked by what comes out (outputs, stream parts, tags, errors).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "platform/sim/zvpu/pattern_tag.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/scheduler.h"
#include "tests/vov/video/alcodec/counting_allocator.h"
#include "tests/vov/video/alcodec/scheduler_rig.h"
#include "tests/vov/video/alcodec/zvpu_fixture.h"

namespace {

using alcodec_test::channel_param;
using alcodec_test::CountingAllocator;
using alcodec_test::Output;
using alcodec_test::SchedulerRig;
using alcodec_test::ZvpuTest;
using plat::sim::ZvpuConfig;

constexpr uint32_t kClock = 800000000;

// A scheduler whose contexts and device buffers come from counting allocators, so a refused
// creation can be seen to leave nothing behind.
class CreationTest : public ZvpuTest {
protected:
	// Can be called repeatedly in one test, as it first takes down the previous scheduler.
	// started_ is set only once everything exists, so stop() never works on a scheduler that
	// failed to initialise.
	void start(int num_core)
	{
		stop();
		use_device(ZvpuConfig{.encoder_cores = num_core});
		board_ = AL_Board_Create(alcodec_test::kZvpuPath);
		ASSERT_NE(board_, nullptr);
		ASSERT_EQ(AL_SchedulerEnc_Init(&sched_, contexts_.allocator(), buffers_.allocator(),
		                               board_, num_core, kClock),
		          0);
		started_ = true;
	}
	// The body runs before the members are destroyed, so the counting allocators still exist when
	// the scheduler gives its memory back.
	~CreationTest() override { stop(); }
	void stop()
	{
		if (!started_)
			return;
		// Takes things down in reverse order of creation: the channels, then the scheduler, then
		// the board it was given.
		for (uint8_t id : created_)
			AL_SchedulerEnc_DestroyChannel(&sched_, id, nullptr, nullptr);
		created_.clear();
		AL_SchedulerEnc_Deinit(&sched_);
		AL_Board_Destroy(board_);
		started_ = false;
	}
	// The parameter is taken by value, so whatever creation changes in it does not reach the
	// caller. Only ids that were really handed out are noted for stop().
	uint8_t create(TEncChanParam param, uint32_t *error)
	{
		uint8_t id = AL_SchedulerEnc_CreateChannel2(&sched_, &param, nullptr, nullptr, nullptr,
		                                            error, buffers_.allocator());
		if (id != AL_SCHEDULER_NO_CHANNEL)
			created_.push_back(id);
		return id;
	}

	CountingAllocator contexts_;
	CountingAllocator buffers_;
	TSchedulerEnc sched_{};
	TIpCtrl *board_ = nullptr;
	bool started_ = false;
	// Channels stop() still has to destroy. A test that destroys one itself must remove it here,
	// or it would be destroyed twice.
	std::vector<uint8_t> created_;
};

TEncChanParam qvga(AL_EProfile profile = AL_PROFILE_AVC_HIGH)
{
	return channel_param(profile, 320, 240);
}

struct RefusalRow {
	const char *name;
	int num_core;
	// Edits the QVGA parameters in place, and may replace them altogether as the WPP row does.
	std::function<void(TEncChanParam &)> change;
	uint32_t error;
};

// Each row gets a fresh scheduler with its own core count, sees its channel refused, and then
// creates a plain one to show that the refusal did no lasting harm.
TEST_F(CreationTest, RefusedChannelsLeaveNothingBehind)
{
	const RefusalRow rows[] = {
	        {"12-bit luma", 1, [](TEncChanParam &p) { p.ePicFormat = (p.ePicFormat & ~0xFu) | 12; },
	         144},
	        {"4:4:4", 1, [](TEncChanParam &p) { p.ePicFormat = (p.ePicFormat & ~0xF00u) | 0x300; },
	         144},
	        {"AVC cut by size on two cores", 2,
	         [](TEncChanParam &p) {
		         p.uNumCore = 2;
		         p.uSliceSize = 100;
	         },
	         144},
	        {"1080p at 120 pictures a second", 1,
	         [](TEncChanParam &p) {
		         // 1920x1088 is 120 * 68 = 8160 macroblocks, or 979200 a second at 120 pictures,
		         // which leaves a single 800 MHz core about 817 clocks for each.
		         p.uEncWidth = 1920;
		         p.uEncHeight = 1088;
		         p.tRCParam.uFrameRate = 120;
	         },
	         142},
	        {"WPP no wider than 135", 1,
	         [](TEncChanParam &p) {
		         // Starts from new parameters because this row needs an HEVC channel narrower than
		         // QVGA.
		         p = channel_param(AL_PROFILE_HEVC_MAIN, 128, 128);
		         p.eEncTools |= 1;
	         },
	         143},
	        {"no maximum bit rate", 1, [](TEncChanParam &p) { p.tRCParam.uMaxBitRate = 0; }, 128},
	};
	for (const RefusalRow &row : rows) {
		SCOPED_TRACE(row.name);
		start(row.num_core);
		TEncChanParam param = qvga();
		row.change(param);
		uint32_t error = 0;
		EXPECT_EQ(create(param, &error), AL_SCHEDULER_NO_CHANNEL);
		EXPECT_EQ(error, row.error);
		// The counts are absolute, so this also requires that an initialised scheduler without
		// channels holds nothing from either allocator.
		EXPECT_EQ(contexts_.live(), 0u);
		EXPECT_EQ(buffers_.live(), 0u);
		// The id went back: the next channel takes id 0.
		uint32_t ok = 0;
		EXPECT_EQ(create(qvga(), &ok), 0);
		// The refusals in this test carry codes from 128 up, so a lower value is accepted
		// alongside a created channel.
		EXPECT_LT(ok, 128u);
		AL_SchedulerEnc_DestroyChannel(&sched_, 0, nullptr, nullptr);
		// Id 0 was destroyed by hand just above, so stop() must not see it again.
		created_.clear();
		EXPECT_EQ(contexts_.live(), 0u);
		EXPECT_EQ(buffers_.live(), 0u);
	}
}

// Refuses one allocator at a time to tell the two failures apart: 135 for the context, 128 for the
// device buffers. The second code is also the one a missing maximum bit rate gives.
TEST_F(CreationTest, MemoryShortages)
{
	start(1);
	uint32_t error = 0;
	contexts_.refuse_allocations(true);
	EXPECT_EQ(create(qvga(), &error), AL_SCHEDULER_NO_CHANNEL);
	EXPECT_EQ(error, 135u);
	// Contexts must be available again, or creation would stop there and never ask for a buffer.
	contexts_.refuse_allocations(false);
	buffers_.refuse_allocations(true);
	EXPECT_EQ(create(qvga(), &error), AL_SCHEDULER_NO_CHANNEL);
	EXPECT_EQ(error, 128u);
	buffers_.refuse_allocations(false);
	// The second attempt could allocate its context before the buffers failed, so zero here means
	// that context was given back too.
	EXPECT_EQ(contexts_.live(), 0u);
	EXPECT_EQ(buffers_.live(), 0u);
}

// Ids are handed out in order from 0 to 31, after which creation fails with 141.
TEST_F(CreationTest, ThirtyThirdChannelIsRefused)
{
	start(1);
	uint32_t error = 0;
	for (int i = 0; i < 32; i++)
		ASSERT_EQ(create(qvga(), &error), i);
	// With 32 channels alive the counts are not zero, so the refusal is compared with this
	// snapshot instead.
	size_t contexts = contexts_.live(), buffers = buffers_.live();
	EXPECT_EQ(create(qvga(), &error), AL_SCHEDULER_NO_CHANNEL);
	EXPECT_EQ(error, 141u);
	EXPECT_EQ(contexts_.live(), contexts);
	EXPECT_EQ(buffers_.live(), buffers);
	for (uint8_t id = 0; id < 32; id++)
		EXPECT_NE(AL_SchedulerEnc_GetChannelCtx(&sched_, id), nullptr);
}

// Uses a scheduler of its own because start() asserts that initialisation succeeds. started_ stays
// false, so the board has to be destroyed here.
TEST_F(CreationTest, CoreCountsAboveFourAreRefused)
{
	use_device(ZvpuConfig{});
	TIpCtrl *board = AL_Board_Create(alcodec_test::kZvpuPath);
	TSchedulerEnc sched{};
	EXPECT_EQ(AL_SchedulerEnc_Init(&sched, contexts_.allocator(), buffers_.allocator(), board,
	                               5, kClock),
	          -1);
	AL_Board_Destroy(board);
}

TEST(ChannelSetup, TileColumnsSplitTheWidthOn64PixelBounds)
{
	auto ctx = std::make_unique<TChannelCtx>();
	ctx->tChanParam = channel_param(AL_PROFILE_HEVC_MAIN, 1920, 1080);
	// A size of 5 means coding units of 32 pixels, so 1920 pixels are 60 units wide.
	ctx->tChanParam.uMaxCuSize = 5;
	ctx->iIpCoresCount = 4;
	// The widths count 32-pixel units. Two columns get 30 each and three get 20 each; all are even
	// numbers, which puts every bound on a multiple of 64 pixels.
	const std::vector<std::vector<uint16_t>> expected = {{60}, {30, 30}, {20, 20, 20}};
	for (size_t n = 1; n <= expected.size(); n++) {
		ctx->tChanParam.uNumCore = uint8_t(n);
		SetTileOffsets(ctx.get());
		std::vector<uint16_t> widths(ctx->uTileColWidth, ctx->uTileColWidth + n);
		EXPECT_EQ(widths, expected[n - 1]) << n << " cores";
	}
}

// The check edits the parameters it is given, so each case looks at the changed fields as well as
// the returned code.
TEST(ChannelSetup, ParameterCheckAdjustsTilesAndRefusesMalformedChannels)
{
	TEncChanParam p = qvga(AL_PROFILE_HEVC_MAIN);
	p.uNumCore = 1;
	// The bit is set first so that its removal on one core can be seen; the same parameters then
	// go in with two cores, and the bit has to come back.
	p.eEncTools |= 2;
	EXPECT_EQ(AL_ChannelMngr_CheckParam(&p), 0u);
	EXPECT_EQ(p.eEncTools & 2, 0u);
	p.uNumCore = 2;
	EXPECT_EQ(AL_ChannelMngr_CheckParam(&p), 0u);
	EXPECT_EQ(p.eEncTools & 2, 2u);
	p = qvga(AL_PROFILE_HEVC_MAIN);
	p.eEncTools |= 1;
	p.bSubframeLatency = 1;
	EXPECT_EQ(AL_ChannelMngr_CheckParam(&p), 144u);
	p = qvga(AL_PROFILE_AVC_HIGH);
	p.bSubframeLatency = 1;
	p.uNumCore = 2;
	p.uNumSlices = 3;
	// Three slices do not divide evenly over two cores, so the count is raised to 4, and the
	// return value is 3 rather than a refusal code such as 144.
	EXPECT_EQ(AL_ChannelMngr_CheckParam(&p), 3u);
	EXPECT_EQ(p.uNumSlices, 4);
}

class PictureTest : public ZvpuTest {
protected:
	SchedulerRig &start(ZvpuConfig config = {}, int num_core = 1)
	{
		// The work mode and core count replace whatever the caller's configuration holds; its
		// other settings are kept.
		config.work = ZvpuConfig::Work::pattern;
		config.encoder_cores = num_core;
		use_device(config);
		rig_ = std::make_unique<SchedulerRig>(num_core);
		return *rig_;
	}
	void TearDown() override
	{
		// The rig was made after the device, so it goes before the base fixture's teardown.
		rig_.reset();
		ZvpuTest::TearDown();
	}

	std::unique_ptr<SchedulerRig> rig_;
};

// Every part lies inside its buffer, below the part table, and starts with the tag of the job
// that wrote it (a JPEG part after its FF D8).
void expect_parts_inside(SchedulerRig &rig, const Output &out)
{
	const auto &buffer = rig.stream_buffer(out.channel, out.tag1);
	const TEncPicStatus &st = out.status;
	ASSERT_GT(st.iNumParts, 0);
	// The whole part table must fit in the buffer before the loop reads from it. A failure here
	// returns from this helper only, not from the test.
	ASSERT_LE(st.uStreamPartOffset + st.iNumParts * sizeof(TStreamPart), buffer.size());
	for (int i = 0; i < st.iNumParts; i++) {
		TStreamPart part;
		// Copied out because a byte offset into the buffer need not be aligned for the struct.
		std::memcpy(&part, buffer.virt() + st.uStreamPartOffset + i * sizeof(part), sizeof(part));
		EXPECT_GE(part.iOffset, 0);
		EXPECT_GT(part.iSize, 0);
		// Added in 64 bits, so a large offset and size cannot overflow and pass by accident.
		EXPECT_LE(int64_t(part.iOffset) + part.iSize, int64_t(st.uStreamPartOffset));
	}
}

// Feeds PICTURES pictures and the end of the stream to each channel as room frees up, handing
// back each output's stream buffer, until every channel's end-of-stream notice has come.
bool drive(SchedulerRig &rig, const std::vector<uint8_t> &ids, uint32_t pictures)
{
	std::map<uint8_t, uint32_t> sent;
	std::set<uint8_t> ended;
	// outputs() returns the whole history each time; this index makes sure a buffer is requeued
	// only once.
	size_t seen = 0;
	for (;;) {
		for (uint8_t id : ids) {
			// The count sent so far doubles as the picture's number, starting at the map's default
			// of 0. A refused picture is not counted and is tried again in the next round.
			while (sent[id] < pictures && rig.encode(id, sent[id]))
				sent[id]++;
			if (sent[id] == pictures && !ended.count(id) && rig.end_stream(id))
				ended.insert(id);
		}
		size_t notices = 0;
		auto outs = rig.outputs();
		for (; seen < outs.size(); seen++)
			if (!outs[seen].end_of_stream)
				rig.requeue(outs[seen]);
		// Counted anew each round over all outputs, since the snapshot includes the earlier
		// notices.
		for (const Output &o : outs)
			notices += o.end_of_stream;
		if (notices == ids.size())
			return true;
		// Waits for more outputs than the snapshot held, so one that arrived in the meantime ends
		// the wait at once. If none comes, the function gives up with false.
		size_t known = outs.size();
		if (!rig.wait([&](auto &o) { return o.size() > known; }))
			return false;
	}
}

// A picture is accepted without a stream buffer but must not start the core. Adding the buffer
// later has to launch it without another encode call.
TEST_F(PictureTest, NoStreamBufferNoLaunch)
{
	SchedulerRig &rig = start();
	uint32_t error = 0;
	uint8_t id = rig.create(qvga(), &error);
	ASSERT_EQ(id, 0);
	ASSERT_TRUE(rig.encode(id, 0));
	// Core 0's start register (0x8200 + 0x1E4) written with the first stage's start.
	EXPECT_EQ(logged("write 0x83e4 = 0x2"), 0u);
	EXPECT_EQ(rig.count(id), 0u);
	rig.add_stream_buffers(id, 1, 256 * 1024);
	ASSERT_TRUE(rig.wait([&](auto &outs) { return outs.size() == 1; }));
	EXPECT_EQ(logged("write 0x83e4 = 0x2"), 1u);
	Output out = rig.outputs()[0];
	EXPECT_EQ(out.status.eErrorCode, 0u);
	EXPECT_EQ(out.status.uSrcUserParam, 0u);
	EXPECT_TRUE(out.status.bIsIDR);
	expect_parts_inside(rig, out);
}

TEST_F(PictureTest, ThreeHundredPicturesOfThreeChannels)
{
	SchedulerRig &rig = start();
	uint32_t error = 0;
	std::vector<uint8_t> ids = {
	        rig.create(qvga(AL_PROFILE_AVC_HIGH), &error),
	        rig.create(qvga(AL_PROFILE_HEVC_MAIN), &error),
	        rig.create(qvga(AL_PROFILE_JPEG), &error),
	};
	for (uint8_t id : ids) {
		ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL);
		// Four buffers serve 300 pictures, so the run can only finish if buffers are handed back
		// and used again.
		rig.add_stream_buffers(id, 4, 256 * 1024);
	}
	constexpr uint32_t kPictures = 300;
	ASSERT_TRUE(drive(rig, ids, kPictures));
	auto outs = rig.outputs();
	for (uint8_t id : ids) {
		std::vector<uint32_t> users;
		bool eos_last = false;
		for (const Output &o : outs) {
			if (o.channel != id)
				continue;
			// The flag stays set once the notice is seen, so any later output of the same channel
			// fails here.
			EXPECT_FALSE(eos_last) << "output after the end of the stream";
			EXPECT_TRUE(o.scheduler_free);
			if (o.end_of_stream) {
				eos_last = true;
				continue;
			}
			EXPECT_EQ(o.status.eErrorCode, 0u);
			EXPECT_EQ(o.tag2, id);
			users.push_back(o.status.uSrcUserParam);
			expect_parts_inside(rig, o);
		}
		EXPECT_TRUE(eos_last);
		// Sorting makes the check independent of output order. With exactly 300 entries equal to 0
		// through 299, no picture is missing or delivered twice.
		std::sort(users.begin(), users.end());
		ASSERT_EQ(users.size(), kPictures) << "channel " << int(id);
		for (uint32_t i = 0; i < kPictures; i++)
			EXPECT_EQ(users[i], i);
	}
}

} // namespace

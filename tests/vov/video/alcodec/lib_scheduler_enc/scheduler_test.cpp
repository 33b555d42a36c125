// The encoder scheduler and channel manager on the simulated encoder: channel creation and its
// refusals, the buffers a channel takes, and whole pictures of several channels through the
// pattern core, checked by what comes out (outputs, stream parts, tags, errors).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "al_enc_request.h"
#include "platform/sim/zvpu/pattern_tag.h"
#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common_enc/source_hooks.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_slices.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/scheduler.h"
#include "tests/vov/video/alcodec/lib_scheduler_enc/scheduler_picture_test.h"
#include "tests/vov/video/alcodec/support/counting_allocator.h"
#include "tests/vov/video/alcodec/support/scheduler_rig.h"
#include "tests/vov/video/alcodec/support/zvpu_fixture.h"

namespace {

using alcodec_test::channel_param;
using alcodec_test::CountingAllocator;
using alcodec_test::drive;
using alcodec_test::expect_parts_inside;
using alcodec_test::kStart;
using alcodec_test::Output;
using alcodec_test::pictures_of;
using alcodec_test::PictureTest;
using alcodec_test::qvga;
using alcodec_test::random_jobs;
using alcodec_test::SchedulerRig;
using alcodec_test::ZvpuTest;
using plat::sim::ZvpuConfig;

constexpr uint32_t kClock = 800000000;

// A scheduler whose contexts and device buffers come from counting allocators, so a refused
// creation can be seen to leave nothing behind.
class CreationTest : public ZvpuTest {
protected:
	// Can be called once per table row: the previous scheduler goes first, since it was built on
	// the device that use_device is about to replace. A failed ASSERT here returns from this
	// helper only, with started_ still false, so stop() then leaves the half-built scheduler
	// alone.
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
	// A derived destructor's body runs before the members and the base are destroyed, so the
	// counting allocators still exist while the scheduler gives its memory back to them.
	~CreationTest() override { stop(); }
	// Takes everything down in the reverse order of start(): channels, scheduler, then the board
	// the scheduler was given. Calling it twice, or before any start(), does nothing.
	void stop()
	{
		if (!started_)
			return;
		for (uint8_t id : created_)
			AL_SchedulerEnc_DestroyChannel(&sched_, id, nullptr, nullptr);
		created_.clear();
		AL_SchedulerEnc_Deinit(&sched_);
		AL_Board_Destroy(board_);
		started_ = false;
	}
	// PARAM is taken by value, so whatever creation writes through the pointer stays out of the
	// caller's copy. The channel's own allocator is buffers_ as well, which lets live() and the
	// refusals there cover its buffers.
	uint8_t create(TEncChanParam param, uint32_t *error)
	{
		uint8_t id = AL_SchedulerEnc_CreateChannel2(&sched_, &param, nullptr, nullptr,
		                                            nullptr, error, buffers_.allocator());
		if (id != AL_SCHEDULER_NO_CHANNEL)
			created_.push_back(id);
		return id;
	}

	// Contexts and buffers have separate allocators so that a test can starve one kind of memory
	// while the other still works, and tell the two refusals apart by their codes.
	CountingAllocator contexts_;
	CountingAllocator buffers_;
	TSchedulerEnc sched_{};
	TIpCtrl *board_ = nullptr;
	bool started_ = false;
	// Ids of the channels stop() still has to destroy. A test that destroys a channel itself must
	// take its id out of here, or stop() would destroy it a second time.
	std::vector<uint8_t> created_;
};

struct RefusalRow {
	const char *name;
	int num_core;
	// Turns an acceptable 320x240 AVC channel into the refused one. It edits the parameters in
	// place or, as the WPP row does, replaces them whole.
	std::function<void(TEncChanParam &)> change;
	uint32_t error;
};

// Each row gets a fresh scheduler, has one creation refused and then creates a good channel on the
// same scheduler, which shows that the refusal gave back both the memory and the channel id.
TEST_F(CreationTest, RefusedChannelsLeaveNothingBehind)
{
	// clang-format off
	const RefusalRow rows[] = {
	        {"12-bit luma", 1, [](TEncChanParam &p) { p.ePicFormat = (p.ePicFormat & ~0xFu) | 12; }, 144},
	        {"4:4:4", 1, [](TEncChanParam &p) { p.ePicFormat = (p.ePicFormat & ~0xF00u) | 0x300; }, 144},
	        {"AVC cut by size on two cores", 2, [](TEncChanParam &p) { p.uNumCore = 2; p.uSliceSize = 100; }, 144},
	        {"1080p at 120 pictures a second", 1, [](TEncChanParam &p) { p.uEncWidth = 1920; p.uEncHeight = 1088; p.tRCParam.uFrameRate = 120; }, 142},
	        {"WPP no wider than 135", 1, [](TEncChanParam &p) { p = channel_param(AL_PROFILE_HEVC_MAIN, 128, 128); p.eEncTools |= 1; }, 143},
	        {"no maximum bit rate", 1, [](TEncChanParam &p) { p.tRCParam.uMaxBitRate = 0; }, 128},
	};
	// clang-format on
	for (const RefusalRow &row : rows) {
		SCOPED_TRACE(row.name);
		start(row.num_core);
		TEncChanParam param = qvga();
		row.change(param);
		uint32_t error = 0;
		EXPECT_EQ(create(param, &error), AL_SCHEDULER_NO_CHANNEL);
		EXPECT_EQ(error, row.error);
		// Zero is the right baseline even with the scheduler running: between channels it holds
		// nothing from either allocator, so any remainder belongs to the refused channel.
		EXPECT_EQ(contexts_.live(), 0u);
		EXPECT_EQ(buffers_.live(), 0u);
		// The id went back: the next channel takes id 0.
		uint32_t ok = 0;
		EXPECT_EQ(create(qvga(), &ok), 0);
		// The limit is 128 and not zero because a creation may succeed and still report a smaller
		// code; the refusals in the table all have codes of 128 or more.
		EXPECT_LT(ok, 128u);
		AL_SchedulerEnc_DestroyChannel(&sched_, 0, nullptr, nullptr);
		created_.clear();
		EXPECT_EQ(contexts_.live(), 0u);
		EXPECT_EQ(buffers_.live(), 0u);
	}
}

// Each shortage is set up so that one kind of allocation fails, and the code tells which: 135 for
// the context, 128 for a device buffer. The live counts at the end cover all the refusals
// together, so a buffer left behind by any of them fails the test.
TEST_F(CreationTest, MemoryShortages)
{
	start(1);
	uint32_t error = 0;
	contexts_.refuse_allocations(true);
	EXPECT_EQ(create(qvga(), &error), AL_SCHEDULER_NO_CHANNEL);
	EXPECT_EQ(error, 135u);
	contexts_.refuse_allocations(false);
	buffers_.refuse_allocations(true);
	EXPECT_EQ(create(qvga(), &error), AL_SCHEDULER_NO_CHANNEL);
	EXPECT_EQ(error, 128u);
	buffers_.refuse_allocations(false);
	// No EP3 buffer, then only the first two: a channel with a picture-size cap needs three.
	TEncChanParam capped = qvga();
	capped.tRCParam.pMaxPictureSize[2] = 90000;
	// The number is how many "ep3" allocations succeed before the refusals begin. With 2 granted
	// the third fails, so creation has to give back two buffers it already holds, which a failure
	// at the first one would not exercise.
	for (int granted : {0, 2}) {
		buffers_.refuse_named("ep3", granted);
		EXPECT_EQ(create(capped, &error), AL_SCHEDULER_NO_CHANNEL) << granted;
		EXPECT_EQ(error, 128u);
	}
	// No SRD buffer for a channel that asks for one.
	TEncChanParam srd = qvga();
	srd.eEncOptions |= 0x8000;
	buffers_.refuse_named("srd", 0);
	EXPECT_EQ(create(srd, &error), AL_SCHEDULER_NO_CHANNEL);
	EXPECT_EQ(error, 128u);
	buffers_.refuse_named("", 0);
	EXPECT_EQ(contexts_.live(), 0u);
	EXPECT_EQ(buffers_.live(), 0u);
}

// Ids are handed out from 0 upwards, so 32 creations fill ids 0 to 31 and the next one finds none
// free.
TEST_F(CreationTest, ThirtyThirdChannelIsRefused)
{
	start(1);
	uint32_t error = 0;
	for (int i = 0; i < 32; i++)
		ASSERT_EQ(create(qvga(), &error), i);
	// The 32 channels hold memory of their own, so the refused creation is measured against this
	// snapshot and not against zero.
	size_t contexts = contexts_.live(), buffers = buffers_.live();
	EXPECT_EQ(create(qvga(), &error), AL_SCHEDULER_NO_CHANNEL);
	EXPECT_EQ(error, 141u);
	EXPECT_EQ(contexts_.live(), contexts);
	EXPECT_EQ(buffers_.live(), buffers);
	for (uint8_t id = 0; id < 32; id++)
		EXPECT_NE(AL_SchedulerEnc_GetChannelCtx(&sched_, id), nullptr);
}

// Sets up its own board and scheduler because start() insists that the initialisation succeeds.
// The scheduler is not deinitialised, as it never came up; only the board has to be destroyed.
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
	// LCU sizes are kept as powers of two: 5 means 32 pixels, so 1920 pixels are 60 columns. A
	// 64-pixel bound falls on every second column, so each tile width must be even: two cores get
	// 30 each (960 pixels), three get 20 each (640 pixels).
	ctx->tChanParam.uMaxCuSize = 5;
	ctx->iIpCoresCount = 4;
	const std::vector<std::vector<uint16_t>> expected = {{60}, {30, 30}, {20, 20, 20}};
	for (size_t n = 1; n <= expected.size(); n++) {
		ctx->tChanParam.uNumCore = uint8_t(n);
		SetTileOffsets(ctx.get());
		std::vector<uint16_t> widths(ctx->uTileColWidth, ctx->uTileColWidth + n);
		EXPECT_EQ(widths, expected[n - 1]) << n << " cores";
	}
}

// A picture of PicFlag8 goes without the size cut, the frame mode, global motion and the QP table;
// another keeps them.
TEST(ChannelSetup, PicFlag8ClearsItsFields)
{
	auto ctx = std::make_unique<TChannelCtx>();
	ctx->tChanParam = qvga(AL_PROFILE_HEVC_MAIN);
	// Any size above zero will do: the size cut must be on for the plain picture, so that its
	// absence from the flagged one means something.
	ctx->tChanParam.uSliceSize = 500;
	SetTileOffsets(ctx.get());
	auto req = std::make_unique<TFrameRequest>();
	for (bool flag8 : {false, true}) {
		SCOPED_TRACE(flag8);
		req->tPic.tInfo.uFlags = flag8 ? AL_PICT_INFO_PIC_FLAG8 : 0;
		TSliceParam sp{};
		// The 320x240 picture in 32-pixel LCUs: 10 columns, and 7.5 rows rounded up to 8.
		sp.LcuWidth = 10;
		sp.LcuHeight = 8;
		// These fields are filled with nonzero values before SetSliceParam runs, so that a zero
		// afterwards can only come from its clearing them and not from their never having been
		// set.
		sp.FrameValueA = 7;
		sp.FrameModeA = 2;
		sp.GmvL0X = sp.GmvL0Y = sp.GmvL1X = sp.GmvL1Y = -3;
		sp.OptBit0 = sp.FrameFlag0 = sp.RcWordsEnable = 1;
		alcodec::SetSliceParam(ctx.get(), req.get(), 0, &sp);
		uint32_t words[AL_CMD_BLOCK_WORDS] = {};
		TSliceBufDesc bufs[AL_SLICE_BUF_ENTRIES] = {};
		SliceParamToCmdRegsEnc1(&sp, words, bufs);
		EXPECT_EQ(sp.PicFlag8, flag8);
		// Comparing "is zero" with the flag checks both directions at once: the words must be zero
		// for the flagged picture and must not be zero for the other one.
		for (int w : {25, 26, 96, 97})
			EXPECT_EQ(words[w] == 0, flag8) << "word " << w;
		// Bits 24 and 25 of word 9 go on and off together here: 3 for the plain picture, 0 for the
		// flagged one.
		EXPECT_EQ((words[9] >> 24) & 3, flag8 ? 0u : 3u);
		// The other flags of word 9 stay.
		EXPECT_EQ(sp.RcWordsEnable, 1);
	}
}

// The check edits the parameters it is given as well as judging them, so the test looks at both
// the returned code and the changed fields. P carries over from one call to the next until it is
// assigned afresh.
TEST(ChannelSetup, ParameterCheckAdjustsTilesAndRefusesMalformedChannels)
{
	TEncChanParam p = qvga(AL_PROFILE_HEVC_MAIN);
	p.uNumCore = 1;
	p.eEncTools |= 2;
	EXPECT_EQ(AL_ChannelMngr_CheckParam(&p), 0u);
	EXPECT_EQ(p.eEncTools & 2, 0u);
	p.uNumCore = 2;
	EXPECT_EQ(AL_ChannelMngr_CheckParam(&p), 0u);
	// The first call cleared this bit and the test has not set it again, so the check itself turns
	// it on for two cores.
	EXPECT_EQ(p.eEncTools & 2, 2u);
	p = qvga(AL_PROFILE_HEVC_MAIN);
	p.eEncTools |= 1;
	p.bSubframeLatency = 1;
	EXPECT_EQ(AL_ChannelMngr_CheckParam(&p), 144u);
	// No buffer size exists for 8-pixel LCUs.
	p = qvga(AL_PROFILE_HEVC_MAIN);
	p.uMaxCuSize = p.uMinCuSize = 3;
	EXPECT_EQ(AL_ChannelMngr_CheckParam(&p), 144u);
	p = qvga(AL_PROFILE_AVC_HIGH);
	p.bSubframeLatency = 1;
	p.uNumCore = 2;
	p.uNumSlices = 3;
	// Three slices do not divide between two cores, so the count is raised to 4. The code returned
	// is nonzero but below 128, unlike the 144 of the malformed channels above.
	EXPECT_EQ(AL_ChannelMngr_CheckParam(&p), 3u);
	EXPECT_EQ(p.uNumSlices, 4);
}

TEST_F(PictureTest, NoStreamBufferNoLaunch)
{
	SchedulerRig &rig = start();
	uint32_t error = 0;
	uint8_t id = rig.create(qvga(), &error);
	ASSERT_EQ(id, 0);
	ASSERT_TRUE(rig.encode(id, 0));
	// The request was accepted but waits in the channel. Handing in a buffer below launches it
	// without another encode call.
	EXPECT_EQ(logged(kStart), 0u);
	EXPECT_EQ(rig.count(id), 0u);
	rig.add_stream_buffers(id, 1, 256 * 1024);
	ASSERT_TRUE(rig.wait([&](auto &outs) { return outs.size() == 1; }));
	EXPECT_EQ(logged(kStart), 1u);
	Output out = rig.outputs()[0];
	EXPECT_EQ(out.status.eErrorCode, 0u);
	EXPECT_EQ(out.status.uSrcUserParam, 0u);
	EXPECT_TRUE(out.status.bIsIDR);
	expect_parts_inside(rig, out);
}

// Four buffers serve 300 pictures in each channel, so the run depends on drive() handing every
// buffer back: each is used 75 times on average. Three codecs share the one core throughout.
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
			// Checked before the end-of-stream branch, so a second end notice fails here just as a
			// late picture does.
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
		// The check is for completeness, not order: once sorted, 300 entries equal to 0 through
		// 299 mean that no picture was lost and none came out twice.
		std::sort(users.begin(), users.end());
		ASSERT_EQ(users.size(), kPictures) << "channel " << int(id);
		for (uint32_t i = 0; i < kPictures; i++)
			EXPECT_EQ(users[i], i);
	}
}

// Both channels get all their pictures and buffers before the first step, so each has work waiting
// whenever the core comes free, and the order of the outputs shows only how the scheduler chooses.
TEST_F(PictureTest, TwoChannelsOnOneCoreTakeTurns)
{
	ZvpuConfig config;
	config.timing = ZvpuConfig::Timing::manual;
	SchedulerRig &rig = start(config);
	uint32_t error = 0;
	uint8_t a = rig.create(qvga(), &error), b = rig.create(qvga(), &error);
	for (uint8_t id : {a, b}) {
		rig.add_stream_buffers(id, 3, 256 * 1024);
		for (uint32_t i = 0; i < 3; i++)
			ASSERT_TRUE(rig.encode(id, i));
	}
	// One job at a time: wait until the n-th has started, finish it by hand, then wait for its
	// output. Stepping before the start is logged could find no job to finish. Two channels of
	// three pictures make six rounds.
	for (size_t n = 1; n <= 6; n++) {
		ASSERT_TRUE(wait_starts(n));
		ASSERT_TRUE(device().step(0));
		ASSERT_TRUE(rig.wait([&](auto &outs) { return outs.size() == n; }));
	}
	std::vector<uint8_t> order;
	for (const Output &o : rig.outputs())
		order.push_back(o.channel);
	EXPECT_THAT(order, testing::ElementsAre(a, b, a, b, a, b));
}

TEST_F(PictureTest, PassAskedForDuringAPassRunsOnceMore)
{
	ZvpuConfig config;
	config.timing = ZvpuConfig::Timing::manual;
	SchedulerRig &rig = start(config);
	uint32_t error = 0;
	uint8_t id = rig.create(qvga(), &error);
	// One stream buffer for two pictures: the second starts only because the buffer handed
	// back inside the first picture's delivery makes the running pass go round once more.
	rig.requeue_in_callback(true);
	rig.add_stream_buffers(id, 1, 256 * 1024);
	ASSERT_TRUE(rig.encode(id, 0));
	ASSERT_TRUE(rig.encode(id, 1));
	ASSERT_TRUE(wait_starts(1));
	ASSERT_TRUE(device().step(0));
	ASSERT_TRUE(wait_starts(2));
	ASSERT_TRUE(device().step(0));
	ASSERT_TRUE(rig.wait([&](auto &outs) { return outs.size() == 2; }));
	EXPECT_THAT(pictures_of(rig.outputs(), id), testing::ElementsAre(0, 1));
}

struct InjectedRow {
	const char *name;
	// What the simulated device reports in its status for the job, whatever the job really did.
	plat::sim::ZvpuStatusOverride forced;
	uint32_t error;
};

TEST_F(PictureTest, CoreStatusFlagsBecomePictureErrors)
{
	// The second row claims 1 << 29 bytes, 2048 times the 256 KiB buffer. Both rows must end as
	// the same picture error.
	const InjectedRow rows[] = {
	        {"overflow", {.bits = 1u << 31}, 136},
	        {"more bytes than the window", {.bytes = 1u << 29}, 136},
	};
	for (const InjectedRow &row : rows) {
		SCOPED_TRACE(row.name);
		// The old rig has to go before start(), which replaces the device first and the rig only
		// afterwards; otherwise the old scheduler would for a while outlive the device it runs on.
		rig_.reset();
		SchedulerRig &rig = start();
		uint32_t error = 0;
		uint8_t id = rig.create(qvga(), &error);
		rig.add_stream_buffers(id, 1, 256 * 1024);
		device().override_status(row.forced);
		ASSERT_TRUE(rig.encode(id, 0));
		ASSERT_TRUE(rig.wait([&](auto &outs) { return outs.size() == 1; }));
		Output out = rig.outputs()[0];
		EXPECT_EQ(out.status.eErrorCode, row.error);
		// A failed picture still comes out with a part table, and its parts must stay inside the
		// buffer even when the reported byte count does not.
		expect_parts_inside(rig, out);
	}
}

TEST_F(PictureTest, StrayAndDuplicateInterruptsAreIgnored)
{
	SchedulerRig &rig = start();
	uint32_t error = 0;
	uint8_t id = rig.create(qvga(), &error);
	rig.add_stream_buffers(id, 2, 256 * 1024);
	// No job is running yet, so neither interrupt has anything to end. Number 4 belongs to core 1
	// in the numbering of four per core, while this scheduler was started with a single core.
	device().inject_interrupt(0);
	device().inject_interrupt(4);
	ASSERT_TRUE(rig.encode(id, 0));
	ASSERT_TRUE(rig.wait([&](auto &outs) { return outs.size() == 1; }));
	// Picture 0 is already out, so this repeats an end that has been handled. It must neither
	// produce another output nor end picture 1 early.
	device().inject_interrupt(0);
	ASSERT_TRUE(rig.encode(id, 1));
	ASSERT_TRUE(rig.wait([&](auto &outs) { return outs.size() == 2; }));
	EXPECT_THAT(pictures_of(rig.outputs(), id), testing::ElementsAre(0, 1));
}

struct WindowRow {
	const char *name;
	AL_EProfile profile;
	uint16_t slices;
};

// Without sub-frame latency the slices of a picture share one stream buffer, so three slices come
// out as a single output with three parts, each inside the buffer.
TEST_F(PictureTest, SlicesOf1080pShareTheBufferInTheirWindows)
{
	const WindowRow rows[] = {
	        {"AVC", AL_PROFILE_AVC_HIGH, 3},
	        {"HEVC", AL_PROFILE_HEVC_MAIN, 3},
	};
	for (const WindowRow &row : rows) {
		SCOPED_TRACE(row.name);
		rig_.reset();
		SchedulerRig &rig = start();
		TEncChanParam p = channel_param(row.profile, 1920, 1080);
		p.uNumSlices = row.slices;
		uint32_t error = 0;
		uint8_t id = rig.create(p, &error);
		ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL);
		rig.add_stream_buffers(id, 1, 949248);
		ASSERT_TRUE(rig.encode(id, 0));
		ASSERT_TRUE(rig.wait([&](auto &outs) { return outs.size() == 1; }));
		Output out = rig.outputs()[0];
		EXPECT_EQ(out.status.eErrorCode, 0u);
		EXPECT_EQ(out.status.iNumParts, row.slices);
		expect_parts_inside(rig, out);
	}
}

struct SizeCutRow {
	const char *name;
	AL_EProfile profile;
	// Bytes of the slice before escaping, cut in pieces of 100 bytes.
	uint64_t bytes;
	uint32_t error;
};

// Each piece of a slice cut by size is a part of its own, the slice header in front of the first;
// the part table takes 200 of them, a picture needing more keeps those and reports it.
TEST_F(PictureTest, SizeCutSlicesTakeAPartEachUpToTwoHundred)
{
	// The number of pieces is the length divided by 100, rounded up: 19950 bytes make 199 full
	// pieces and one of 50, which is 200; 20050 bytes make 200 full ones and one of 50, which is
	// 201, one more than the table takes.
	const SizeCutRow rows[] = {
	        {"AVC, 200 pieces", AL_PROFILE_AVC_HIGH, 19950, 0},
	        {"AVC, 201 pieces", AL_PROFILE_AVC_HIGH, 20050, 137},
	        {"HEVC, 200 pieces", AL_PROFILE_HEVC_MAIN, 19950, 0},
	        {"HEVC, 201 pieces", AL_PROFILE_HEVC_MAIN, 20050, 137},
	};
	for (const SizeCutRow &row : rows) {
		SCOPED_TRACE(row.name);
		rig_.reset();
		ZvpuConfig config;
		config.pattern.bytes = row.bytes;
		SchedulerRig &rig = start(config);
		// 300 LCUs or more: room for the sizes of more than 201 pieces.
		TEncChanParam p = channel_param(row.profile, 640, 480);
		p.uSliceSize = 100;
		uint32_t error = 0;
		uint8_t id = rig.create(p, &error);
		ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL);
		rig.add_stream_buffers(id, 1, 256 * 1024);
		ASSERT_TRUE(rig.encode(id, 0));
		ASSERT_TRUE(rig.wait([&](auto &outs) { return outs.size() == 1; }));
		Output out = rig.outputs()[0];
		EXPECT_EQ(out.status.eErrorCode, row.error);
		// An ASSERT, because the copy below reads 200 table entries whatever the picture reported.
		ASSERT_EQ(out.status.iNumParts, 200);
		expect_parts_inside(rig, out);
		const auto &buffer = rig.stream_buffer(id, out.tag1);
		std::vector<TStreamPart> parts(200);
		std::memcpy(parts.data(), buffer.virt() + out.status.uStreamPartOffset,
		            parts.size() * sizeof(TStreamPart));
		// The header lies in front of the first piece; the pieces follow each other.
		EXPECT_GT(parts[0].iSize, 100);
		for (size_t i = 1; i < parts.size(); i++) {
			EXPECT_EQ(parts[i].iOffset, parts[i - 1].iOffset + parts[i - 1].iSize) << i;
			EXPECT_LE(parts[i].iSize, 100) << i;
		}
	}
}

TEST_F(PictureTest, BuffersWithoutRoomAreRefusedAtHandIn)
{
	SchedulerRig &rig = start();
	uint32_t error = 0;
	uint8_t id = rig.create(qvga(), &error);
	alcodec_test::DeviceBlock block(rig.dma(), 4096);
	TSchedulerEnc *s = rig.scheduler();
	// Not a multiple of 4; the part table leaves nothing above the offset; no part table.
	EXPECT_FALSE(AL_SchedulerEnc_PutStreamBuffer(s, id, block.phys(), block.virt(), 1001, 0, 0,
	                                             0, nullptr));
	// The space the part table needs at the end of a buffer, worked out from the channel's own
	// parameters.
	uint32_t reserve = AL_ChannelMngr_GetStreamPartReserve(
	        &AL_SchedulerEnc_GetChannelCtx(s, id)->tChanParam);
	// Of reserve + 512 bytes the table takes the reserve and the offset skips 512, which leaves
	// exactly 0 for the stream.
	EXPECT_FALSE(AL_SchedulerEnc_PutStreamBuffer(s, id, block.phys(), block.virt(),
	                                             reserve + 512, 512, 0, 0, nullptr));
	EXPECT_FALSE(AL_SchedulerEnc_PutStreamBuffer(s, id, block.phys(), block.virt(), reserve, 0,
	                                             0, 0, nullptr));
	// Id 31 is within the range of ids, but no channel was created under it.
	EXPECT_FALSE(AL_SchedulerEnc_PutStreamBuffer(s, 31, block.phys(), block.virt(), 4096, 0, 0,
	                                             0, nullptr));
}

TEST_F(PictureTest, HeaderWithoutRoomMarksThePictureAndWritesNothingBelow)
{
	SchedulerRig &rig = start();
	uint32_t error = 0;
	uint8_t id = rig.create(qvga(), &error);
	rig.add_stream_buffers(id, 1, 256 * 1024, 4);
	const auto &buffer = rig.stream_buffer(id, 0);
	// Marks the four bytes below the stream's offset before the picture is launched, so that a
	// header byte written there would show.
	std::memset(buffer.virt(), 0xEE, 4);
	ASSERT_TRUE(rig.encode(id, 0));
	ASSERT_TRUE(rig.wait([&](auto &outs) { return outs.size() == 1; }));
	EXPECT_EQ(rig.outputs()[0].status.eErrorCode, 136u);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(buffer.virt()[i], 0xEE);
}

// With an IDR picture every four, pictures 0 and 4 are the IDRs. The requests come with pictures 1
// and 2, so pictures 1 to 3 must keep (0, 0), picture 4 must switch to (-2, -2), and (1, 1) must
// never be seen.
TEST_F(PictureTest, DeblockingOffsetsChangeOnlyAtTheNextIdr)
{
	ZvpuConfig config;
	config.timing = ZvpuConfig::Timing::manual;
	SchedulerRig &rig = start(config);
	TEncChanParam p = qvga(AL_PROFILE_HEVC_MAIN);
	p.tGopParam.uGopLength = 4;
	p.tGopParam.uFreqIDR = 4;
	p.tGopParam.uNumB = 0;
	p.iBetaOffset = p.iTcOffset = 0;
	uint32_t error = 0;
	uint8_t id = rig.create(p, &error);
	ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL);
	rig.add_stream_buffers(id, 6, 256 * 1024);
	// Two requests between pictures 0 and 3: the later one holds from the IDR on.
	TEncRequestInfo first{}, second{};
	first.uFlags = second.uFlags = AL_REQ_LOOP_FILTER_OFFSETS;
	first.iBetaOffset = first.iTcOffset = 1;
	second.iBetaOffset = second.iTcOffset = -2;
	// A reference to the channel's live parameters, not a copy, so every round below reads what
	// the scheduler is using at that moment.
	const TEncChanParam &used = AL_SchedulerEnc_GetChannelCtx(rig.scheduler(), id)->tChanParam;
	std::vector<std::pair<int, int>> offsets;
	for (uint32_t i = 0; i < 6; i++) {
		ASSERT_TRUE(rig.encode(id, i,
		                       i == 1   ? first
		                       : i == 2 ? second
		                                : TEncRequestInfo{}));
		ASSERT_TRUE(wait_starts(i + 1));
		// Read while picture i sits on the core: its launch has already applied any change, and
		// with manual timing nothing moves on until the step below.
		offsets.emplace_back(used.iBetaOffset, used.iTcOffset);
		ASSERT_TRUE(device().step(0));
		ASSERT_TRUE(rig.wait([&](auto &outs) { return outs.size() == i + 1; }));
	}
	std::vector<bool> idr;
	for (const Output &o : rig.outputs())
		idr.push_back(o.status.bIsIDR);
	EXPECT_THAT(idr, testing::ElementsAre(true, false, false, false, true, false));
	using Pair = std::pair<int, int>;
	EXPECT_THAT(offsets, testing::ElementsAre(Pair(0, 0), Pair(0, 0), Pair(0, 0), Pair(0, 0),
	                                          Pair(-2, -2), Pair(-2, -2)));
}

// The calls a source's owner receives, in order.
struct HookLog {
	// The hooks run on whichever thread launches a picture or handles its end interrupt, so the
	// list needs a lock.
	std::mutex mutex;
	std::vector<std::string> calls;
	void add(std::string call)
	{
		std::lock_guard lock(mutex);
		calls.push_back(std::move(call));
	}
};

TEST_F(PictureTest, SourceHooksFrameEachCoreRun)
{
	SchedulerRig &rig = start();
	uint32_t error = 0;
	uint8_t avc = rig.create(qvga(AL_PROFILE_AVC_HIGH), &error);
	uint8_t jpeg = rig.create(qvga(AL_PROFILE_JPEG), &error);
	HookLog log;
	TBuffer *hooked = AL_Buffer_Create(AL_GetDefaultAllocator(), nullptr);
	TBuffer *plain = AL_Buffer_Create(AL_GetDefaultAllocator(), nullptr);
	ASSERT_TRUE(hooked && plain);
	TSourceHooks *hooks = AL_SourceHooks_Create();
	ASSERT_NE(hooks, nullptr);
	hooks->pUser = &log;
	hooks->pfnPreLaunch = [](void *user, TBuffer *, int32_t value) {
		static_cast<HookLog *>(user)->add("wait " + std::to_string(value));
	};
	hooks->pfnSubmitted = [](void *user, TBuffer *) {
		static_cast<HookLog *>(user)->add("submitted");
	};
	hooks->pfnRelease = [](void *user, TBuffer *, int32_t value) {
		static_cast<HookLog *>(user)->add("release " + std::to_string(value));
	};
	ASSERT_TRUE(AL_Buffer_AddMetaData(hooked, &hooks->tMeta));
	for (uint8_t id : {avc, jpeg}) {
		rig.add_stream_buffers(id, 2, 256 * 1024);
		ASSERT_TRUE(rig.encode(id, 0, {}, hooked));
		ASSERT_TRUE(rig.encode(id, 1, {}, plain));
	}
	ASSERT_TRUE(rig.wait([&](auto &outs) { return outs.size() == 4; }));
	// One core for each: wait for two LCUs of rows (AVC 16, the JPEG channel's default), told
	// when submitted, released at the end interrupt; the plain source gets nothing.
	uint8_t jpeg_lcu =
	        AL_SchedulerEnc_GetChannelCtx(rig.scheduler(), jpeg)->tChanParam.uMaxCuSize;
	// Two rows of LCUs are 2 << n pixels for an LCU of 1 << n; for AVC, n is 4, which gives the 32
	// expected below.
	std::string jpeg_wait = "wait " + std::to_string(2 << jpeg_lcu);
	std::lock_guard lock(log.mutex);
	// Compared without regard to order, as the test does not fix how the calls of the two channels
	// interleave.
	std::multiset<std::string> calls(log.calls.begin(), log.calls.end());
	EXPECT_THAT(calls, testing::UnorderedElementsAre("wait 32", jpeg_wait, "submitted",
	                                                 "submitted", "release 1", "release 1"));
	for (const Output &o : rig.outputs())
		EXPECT_EQ(o.status.pSrcBuf, o.status.uSrcUserParam == 0 ? hooked : plain);
	// Only after all four outputs have given the sources back may the buffers be destroyed.
	AL_Buffer_Destroy(hooked);
	AL_Buffer_Destroy(plain);
}

TEST_F(PictureTest, ManyCallersWithADestroyInFlight)
{
	SchedulerRig &rig = start(random_jobs());
	uint32_t error = 0;
	std::vector<uint8_t> ids;
	for (AL_EProfile profile :
	     {AL_PROFILE_AVC_HIGH, AL_PROFILE_HEVC_MAIN, AL_PROFILE_AVC_HIGH, AL_PROFILE_JPEG}) {
		ids.push_back(rig.create(qvga(profile), &error));
		rig.add_stream_buffers(ids.back(), 3, 256 * 1024);
	}
	uint8_t doomed = rig.create(qvga(AL_PROFILE_HEVC_MAIN), &error);
	rig.add_stream_buffers(doomed, 2, 256 * 1024);
	std::vector<std::thread> callers;
	// Set from several threads, hence atomic. The callers only note a failure here, and the main
	// thread checks it once they have all been joined.
	std::atomic<bool> ok{true};
	for (uint8_t id : ids)
		callers.emplace_back([&rig, &ok, id] {
			if (!drive(rig, {id}, 40))
				ok = false;
		});
	// The doomed channel has two buffers and nobody hands them back, so at most two of these six
	// pictures can come out and the destruction finds others still waiting. The results are
	// ignored because a refused picture is fine here.
	for (uint32_t i = 0; i < 6; i++)
		rig.encode(doomed, i);
	rig.destroy(doomed);
	for (std::thread &t : callers)
		t.join();
	EXPECT_TRUE(ok);
	// The destruction completes later than the call and is announced by an output of its own, so
	// the test waits for that before it looks at the order.
	ASSERT_TRUE(rig.wait([&](auto &outs) {
		return std::any_of(outs.begin(), outs.end(), [&](const Output &o) {
			return o.destroyed && o.channel == doomed;
		});
	}));
	auto outs = rig.outputs();
	bool done = false;
	for (const Output &o : outs) {
		if (o.channel != doomed)
			continue;
		// The destroyed notice must be the channel's last output. Since DONE is updated only after
		// this check, the notice itself passes, while a picture or a second notice behind it
		// fails.
		EXPECT_FALSE(done) << "the doomed channel spoke after its destruction";
		done |= o.destroyed;
	}
	for (uint8_t id : ids)
		EXPECT_EQ(pictures_of(outs, id).size(), 40u);
}

} // namespace

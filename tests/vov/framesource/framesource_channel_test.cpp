// Channels of the frame source against the simulated capture driver: the request sequence of a
// channel's life, every failing request leaving nothing behind, and the attribute checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/sim/board_registers.h"
#include "platform/video_requests.h"
#include "src/vov/core/chip_identity.h"
#include "src/vov/core/module/system_modules.h"
#include "tests/vov/framesource/fs_rig.h"
#include "vov_system_util.h"

namespace {

using namespace plat::video;
using testing::Contains;
using testing::ElementsAreArray;
using testing::HasSubstr;
using zercam::test::Consumer;
using zercam::test::FrameSourceRig;
using zercam::test::wait_for;

using ChannelTest = FrameSourceRig;

// Passes when at least one logged line contains the text. The other lines are ignored, so a match
// says nothing about how often the line was logged.
testing::Matcher<std::vector<std::string>> framesource_channel_logs(const std::string &text)
{
	return Contains(HasSubstr(text));
}

// Doubles as a check that the channel exists: a refused getter gives -1, which no test here sets
// as a delay.
int max_delay_of(int chn)
{
	int value = -1;
	return VOV_FrameSource_GetMaxDelay(chn, &value) == 0 ? value : -1;
}

// A maximum delay and the complete driver log it must produce from open to close.
struct LifeRow {
	int max_delay;
	std::vector<std::string> requests;
};

// The delay adds buffers on top of the channel's own three: 3 + 0 asks for 3, 3 + 3 asks for 6.
// S_BANKS is expected only with a delay, between the buffer request and the stream start.
TEST_F(ChannelTest, LifeOfAChannelSendsTheDriverItsRequestsInOrder)
{
	// clang-format off
	const LifeRow rows[] = {
	        {0, {"open", "S_FMT NV12 640x360 = 0", "REQBUFS 3 = 0", "STREAMON = 0", "STREAMOFF = 0", "REQBUFS 0 = 0", "close"}},
	        {3, {"open", "S_FMT NV12 640x360 = 0", "REQBUFS 6 = 0", "S_BANKS 3 = 0", "STREAMON = 0", "STREAMOFF = 0", "REQBUFS 0 = 0", "close"}},
	};
	// clang-format on
	for (const auto &row : rows) {
		SCOPED_TRACE(row.max_delay);
		FrameSourceChnAttr attr = nv12_attr(3);
		ASSERT_EQ(VOV_FrameSource_CreateChn(0, &attr), 0);
		// Has to come before the enable, since a running channel refuses a new maximum delay.
		ASSERT_EQ(VOV_FrameSource_SetMaxDelay(0, unsigned(row.max_delay)), 0);
		// Taken before the enable so that the difference below counts this row's first queueing
		// alone: 3 buffers in the first row, 6 in the second.
		uint64_t queued = soc().channel_stats(0).qbufs;
		ASSERT_EQ(VOV_FrameSource_EnableChn(0), 0);
		EXPECT_TRUE(has_pool(0));
		EXPECT_EQ(VBMGetInstance()[0]->config.nr_frames, 3 + row.max_delay);
		EXPECT_EQ(soc().channel_stats(0).qbufs - queued, uint64_t(3 + row.max_delay));
		// A second enable of a running channel changes nothing.
		EXPECT_EQ(VOV_FrameSource_EnableChn(0), 0);
		// One disable ends the channel although enable was called twice, so enables are not
		// counted.
		ASSERT_EQ(VOV_FrameSource_DisableChn(0), 0);
		ASSERT_EQ(VOV_FrameSource_DestroyChn(0), 0);
		// The comparison is exact in order and length. A request sent by the second enable would
		// fail it, and so would entries left over from the row before.
		EXPECT_THAT(device_log(0), ElementsAreArray(row.requests));
		EXPECT_FALSE(has_pool(0));
		EXPECT_EQ(soc().channel_stats(0).descriptors, 0);
	}
}

// Shared by the failing enables and the failing disables: the request made to fail and the line
// the log must then contain.
struct FailRow {
	const char *what;
	unsigned long request; // 0: a short grant instead
	const char *message;
};

// One channel lives through all the rows. The enable and disable that close each row prove the
// recovery and hand the next row a stopped channel.
TEST_F(ChannelTest, AFailedEnableLeavesTheChannelOpenWithNothingHeldAndTheNextEnableWorks)
{
	const FailRow rows[] = {
	        {"S_FMT", FRAMECHAN_S_FMT, "[chn0]: VIDIOC_S_FMT error\n"},
	        {"REQBUFS", VIDIOC_REQBUFS, "[chn0] does not support user memory\n"},
	        {"S_BANKS", FRAMECHAN_S_BANKS, "[chn0] does not support set banks\n"},
	        {"short grant", 0, "Insufficient buffer memory on chn0\n"},
	        {"STREAMON", VIDIOC_STREAMON, "[chn0] VIDIOC_STREAMON failed\n"},
	};
	FrameSourceChnAttr attr = nv12_attr(3);
	ASSERT_EQ(VOV_FrameSource_CreateChn(0, &attr), 0);
	// A delay of 2 serves two rows: S_BANKS is sent at all, and the enable wants 3 + 2 = 5
	// buffers, so a driver limited to 4 falls one short.
	ASSERT_EQ(VOV_FrameSource_SetMaxDelay(0, 2), 0);
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		// In the short-grant row no request is made to fail; the driver just has fewer buffers to
		// give than were asked for.
		if (row.request)
			channel_device(0).faults().fail_request(row.request, EIO);
		else
			soc().set_max_buffers(0, 4);
		EXPECT_EQ(VOV_FrameSource_EnableChn(0), -1);
		EXPECT_THAT(messages(), framesource_channel_logs(row.message));
		EXPECT_EQ(max_delay_of(0), 2) << "the channel stays created";
		EXPECT_FALSE(has_pool(0));
		EXPECT_EQ(soc().channel_stats(0).descriptors, 0);
		// Both resets run in every row, whichever of the two was changed. They come after the
		// checks, so these still see the state the failure left.
		channel_device(0).faults().clear();
		soc().set_max_buffers(0, 32);
		ASSERT_EQ(VOV_FrameSource_EnableChn(0), 0);
		ASSERT_EQ(VOV_FrameSource_DisableChn(0), 0);
	}
}

// The return value reports the failed request, but the pool and the descriptors must be gone and
// the channel must still exist with its delay.
TEST_F(ChannelTest, AFailedDisableStillGivesEverythingBack)
{
	const FailRow rows[] = {
	        {"STREAMOFF", VIDIOC_STREAMOFF, "[chn0] VIDIOC_STREAMOFF failed\n"},
	        {"REQBUFS 0", VIDIOC_REQBUFS, "[chn0] clean buffer error\n"},
	};
	FrameSourceChnAttr attr = nv12_attr(3);
	ASSERT_EQ(VOV_FrameSource_CreateChn(0, &attr), 0);
	ASSERT_EQ(VOV_FrameSource_SetMaxDelay(0, 1), 0);
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		// Success here does not prove that the last disable took effect, since enabling a running
		// channel also returns 0. The pool and descriptor checks below do that.
		ASSERT_EQ(VOV_FrameSource_EnableChn(0), 0);
		// Set only after the enable, because enable sends REQBUFS too. This way the fault meets
		// the request for 0 buffers that the disable sends.
		channel_device(0).faults().fail_request(row.request, EIO);
		EXPECT_EQ(VOV_FrameSource_DisableChn(0), -1);
		EXPECT_THAT(messages(), framesource_channel_logs(row.message));
		EXPECT_FALSE(has_pool(0));
		EXPECT_EQ(soc().channel_stats(0).descriptors, 0);
		EXPECT_EQ(max_delay_of(0), 1);
		channel_device(0).faults().clear();
	}
	// A whole undisturbed cycle after the failures. The destroy must precede the exit, which is
	// refused while a channel exists.
	ASSERT_EQ(VOV_FrameSource_EnableChn(0), 0);
	ASSERT_EQ(VOV_FrameSource_DisableChn(0), 0);
	ASSERT_EQ(VOV_FrameSource_DestroyChn(0), 0);
	EXPECT_EQ(vov::FrameSourceExit(), 0) << "no usage is left behind";
	EXPECT_EQ(vov::FrameSourceInit(), 0);
}

// Found by the driver fuzz target, whose driver answers every ready count with a time-out at
// once: the tick thread asked again straight away and spun a processor until the disable. It
// keeps asking after every failure, no sooner than the driver's own wait would have ended.
TEST_F(ChannelTest, TheTickThreadAsksADriverThatFailsAtOnceNoFasterThanItsWaitBound)
{
	using namespace std::chrono_literals;
	// Four failures have three gaps between them. The check asks for two full waits, (4 - 2) * 100
	// ms = 200 ms, which leaves one gap as slack.
	constexpr int kFailures = 4;
	Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
	start(0, nv12_attr(3));
	consumer.bind(0, 0);
	size_t seen = 0;
	// A time-out and a plain I/O error must be held to the same pace.
	for (int err : {ETIMEDOUT, EIO}) {
		SCOPED_TRACE(err);
		const auto &log = channel_device(0).log();
		// Read before the fault is set, so that no failure can be logged ahead of the mark.
		size_t mark = log.events().size();
		channel_device(0).faults().fail_request(FRAMECHAN_READY_COUNT, err);
		ASSERT_TRUE(wait_for([&] { return log.events().size() >= mark + kFailures; }));
		channel_device(0).faults().clear();
		// A copy, so the indexes below refer to a fixed list even if the tick thread logs more.
		auto failures = log.events();
		// Each ask after the first begins after the failure before it was logged.
		EXPECT_GE(failures[mark + kFailures - 1].when - failures[mark].when,
		          (kFailures - 2) * 100ms);
		EXPECT_THAT(messages(), framesource_channel_logs("ready_bufs = -1\n"));
		// With the fault cleared, a single frame must reach the consumer. The count runs on over
		// both errors, so it is 1 after the first and 2 after the second.
		ASSERT_EQ(soc().step(1), 1);
		ASSERT_TRUE(consumer.wait_seen(++seen)) << "the thread goes on after the failures";
	}
}

// The open is attempted 257 times, the first try and 256 more, before the enable gives up.
TEST_F(ChannelTest, AMissingDeviceIsTriedAgainBeforeTheEnableFails)
{
	FrameSourceChnAttr attr = nv12_attr();
	ASSERT_EQ(VOV_FrameSource_CreateChn(2, &attr), 0);
	channel_device(2).faults().fail_open(ENOENT);
	EXPECT_EQ(VOV_FrameSource_EnableChn(2), -1);
	EXPECT_THAT(messages(), framesource_channel_logs(
	                                "Failed to open channel num2:No such file or directory\n"));
	auto requests = device_log(2);
	// The log shows the negated error number, and ENOENT is 2.
	EXPECT_EQ(std::count(requests.begin(), requests.end(), "open = -2"), 257);
	EXPECT_EQ(requests.size(), 257u) << "nothing but the attempts";
	EXPECT_FALSE(has_pool(2));
}

TEST_F(ChannelTest, AttributesAreCheckedAsDocumented)
{
	FrameSourceChnAttr attr = nv12_attr();
	// 1000 is 62 * 16 + 8, so it is not a multiple of 16.
	attr.picWidth = 1000;
	EXPECT_EQ(VOV_FrameSource_CreateChn(1, &attr), -1);
	EXPECT_THAT(messages(), framesource_channel_logs(
	                                "chnNum=1, chnAttr->picWidth should be align to 16\n"));
	// The create above failed, so channel 1 does not exist. Setting attributes makes the same
	// width check, with its own wording, and does not need a created channel.
	EXPECT_EQ(VOV_FrameSource_SetChnAttr(1, &attr), -1);
	EXPECT_THAT(messages(),
	            framesource_channel_logs(
	                    "chnNum=1, chnAttr->picWidth=1000, should be align to 16\n"));
	// The same width of 1000 now passes: the alignment rule does not apply to this pixel format.
	attr.pixFmt = 34;
	EXPECT_EQ(VOV_FrameSource_SetChnAttr(1, &attr), 0);

	attr = nv12_attr();
	// Channel 0 must be a physical channel. The loop further down creates channel 1 with either
	// type.
	attr.type = FS_EXT_CHANNEL;
	EXPECT_EQ(VOV_FrameSource_CreateChn(0, &attr), -1);
	EXPECT_EQ(VOV_FrameSource_SetChnAttr(0, &attr), -1);
	EXPECT_THAT(messages(),
	            framesource_channel_logs("chnNum=0 type=1 must be set to FS_PHY_CHANNEL(0)\n"));
	EXPECT_EQ(VOV_FrameSource_CreateChn(5, &attr), -1);
	EXPECT_THAT(messages(), framesource_channel_logs("Invalid channel num5\n"));
	EXPECT_EQ(VOV_FrameSource_CreateChn(1, nullptr), -1);
	EXPECT_THAT(messages(), framesource_channel_logs("chnNum=1, chnAttr is NULL\n"));

	// A negative buffer count is told, whichever kind of channel.
	for (int type : {FS_PHY_CHANNEL, FS_EXT_CHANNEL}) {
		attr = nv12_attr(-1);
		attr.type = type;
		// Create accepts the negative count; only the enable refuses it. The channel therefore
		// exists and must be destroyed before the next type creates it again.
		ASSERT_EQ(VOV_FrameSource_CreateChn(1, &attr), 0);
		EXPECT_EQ(VOV_FrameSource_EnableChn(1), -1);
		EXPECT_THAT(messages(), framesource_channel_logs("chn 1 nrVBs -1 is invalid\n"));
		EXPECT_FALSE(has_pool(1));
		ASSERT_EQ(VOV_FrameSource_DestroyChn(1), 0);
	}

	// Nothing in this test has set attributes on channel 2, so there is nothing to read back.
	FrameSourceChnAttr out{};
	EXPECT_EQ(VOV_FrameSource_GetChnAttr(2, &out), -1);
	EXPECT_THAT(messages(), framesource_channel_logs(
	                                "VOV_FrameSource_GetChnAttr(): chnAttr was not set yet\n"));
}

// The chip code is read once per process, so the chip class that captures at most 1280 x 720
// gets a process of its own.
TEST_F(ChannelTest, TheSmallChipClassRefusesChannelsBeyond720p)
{
	// The threadsafe style starts the test program anew for the child, which then runs this test
	// up to the death statement.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// Runs in the child, where a failed expectation would not reach the parent. Each result is
	// gathered in ok, which becomes the exit code; after the first false, the remaining channel
	// calls are skipped.
	auto small_chip_refuses = [this] {
		// The preset goes in before the remembered identity is dropped, so that the next read
		// finds the small chip. The get_cpu_id() check confirms that it did.
		plat::sim::preset_chip({0x10021000, 0x01, 0x11110000, 3});
		vov::process_chip_identity().forget();
		bool ok = get_cpu_id() == 11;
		// 1296 is 81 * 16, so the width passes the alignment rule and only the size limit can
		// refuse it.
		FrameSourceChnAttr attr = nv12_attr(3, 1296, 720);
		ok = ok && VOV_FrameSource_CreateChn(1, &attr) == -1;
		auto logged = messages();
		ok = ok && std::any_of(logged.begin(), logged.end(), [](const std::string &line) {
			     return line.find("Error: width/height is too large!!!! frame->width = "
			                      "1296, frame->height = 720\n") != std::string::npos;
		     });
		// One row too many is refused, while exactly 1280 x 720 is accepted: the limit itself is
		// allowed.
		attr = nv12_attr(3, 1280, 721);
		ok = ok && VOV_FrameSource_CreateChn(1, &attr) == -1;
		attr = nv12_attr(3, 1280, 720);
		ok = ok && VOV_FrameSource_CreateChn(1, &attr) == 0;
		std::exit(ok ? 0 : 1);
	};
	EXPECT_EXIT(small_chip_refuses(), testing::ExitedWithCode(0), "");
}

// Exit does not block; it returns -1 while a channel exists, even one never enabled. The order
// that works is disable, destroy, exit.
TEST_F(ChannelTest, ExitWaitsForEveryChannelToBeDestroyed)
{
	FrameSourceChnAttr attr = nv12_attr();
	ASSERT_EQ(VOV_FrameSource_CreateChn(1, &attr), 0);
	EXPECT_EQ(vov::FrameSourceExit(), -1);
	EXPECT_THAT(messages(),
	            framesource_channel_logs(
	                    "Failed to exit, because a Framechannel hasn't be destroy!"));
	ASSERT_EQ(VOV_FrameSource_EnableChn(1), 0);
	EXPECT_EQ(VOV_FrameSource_DestroyChn(1), -1);
	EXPECT_THAT(messages(),
	            framesource_channel_logs("channel num1 is busy, please disable it firstly\n"));
	ASSERT_EQ(VOV_FrameSource_DisableChn(1), 0);
	ASSERT_EQ(VOV_FrameSource_DestroyChn(1), 0);
	EXPECT_EQ(vov::FrameSourceExit(), 0);
	EXPECT_EQ(VOV_FrameSource_CreateChn(1, &attr), -1) << "no frame source";
	EXPECT_EQ(vov::FrameSourceInit(), 0);
}

TEST_F(ChannelTest, ARawChannelTakesTheDriversGeometryAndSize)
{
	FrameSourceChnAttr attr = nv12_attr();
	attr.pixFmt = 34;
	// Zeros, so the geometry read back after the enable cannot have come from the caller.
	attr.picWidth = 0;
	attr.picHeight = 0;
	// Create takes this format on channel 1 as well; the limit to channel 0 is applied at the
	// enable.
	EXPECT_EQ(VOV_FrameSource_CreateChn(1, &attr), 0);
	EXPECT_EQ(VOV_FrameSource_EnableChn(1), -1);
	EXPECT_THAT(messages(), framesource_channel_logs("RAW is only channel == 0 !\n"));
	ASSERT_EQ(VOV_FrameSource_CreateChn(0, &attr), 0);
	ASSERT_EQ(VOV_FrameSource_EnableChn(0), 0);
	FrameSourceChnAttr out{};
	ASSERT_EQ(VOV_FrameSource_GetChnAttr(0, &out), 0);
	EXPECT_EQ(out.picWidth, zercam::test::kWidth);
	EXPECT_EQ(out.picHeight, zercam::test::kHeight);
	// The frame size must be the driver's own image size for its geometry.
	EXPECT_EQ(frame_size(0), plat::sim::capture_size_image(soc().channel_geometry(0)));
}

TEST_F(ChannelTest, DelayAttributesFollowTheChannelsState)
{
	FrameSourceFifoAttr fifo{4, 1};
	// The channel does not exist yet. The fifo may be set only between create and enable, whereas
	// the delay needs no more than a created channel, hence the two messages.
	EXPECT_EQ(VOV_FrameSource_SetChnFifoAttr(1, &fifo), -1);
	EXPECT_THAT(messages(),
	            framesource_channel_logs(
	                    "VOV_FrameSource_SetChnFifoAttr(): Please use between "
	                    "VOV_FrameSource_CreateChn and VOV_FrameSource_EnableChn\n"));
	int value = 0;
	EXPECT_EQ(VOV_FrameSource_GetDelay(1, &value), -1);
	EXPECT_THAT(messages(), framesource_channel_logs("VOV_FrameSource_GetDelay(): Please use "
	                                                 "VOV_FrameSource_CreateChn first\n"));

	FrameSourceChnAttr attr = nv12_attr();
	ASSERT_EQ(VOV_FrameSource_CreateChn(1, &attr), 0);
	FrameSourceFifoAttr too_long{120, 1};
	EXPECT_EQ(VOV_FrameSource_SetChnFifoAttr(1, &too_long), -1);
	EXPECT_THAT(messages(), framesource_channel_logs(
	                                "VOV_FrameSource_SetMaxDelay(): Invalid maxcnt 120\n"));
	// Found by the driver fuzz target: a channel set to a fifo type the data update does not
	// know never took a frame from its driver again.
	FrameSourceFifoAttr unknown_type{2, 2};
	// The count of 2 is valid, so the type alone causes the refusal. The maximum delay must stay 0
	// and not become 2.
	EXPECT_EQ(VOV_FrameSource_SetChnFifoAttr(1, &unknown_type), -1);
	EXPECT_THAT(messages(), framesource_channel_logs("fifo_type is wrong!(val = 2)\n"));
	EXPECT_EQ(max_delay_of(1), 0) << "a refused fifo changes nothing";
	ASSERT_EQ(VOV_FrameSource_SetChnFifoAttr(1, &fifo), 0);
	FrameSourceFifoAttr out{};
	ASSERT_EQ(VOV_FrameSource_GetChnFifoAttr(1, &out), 0);
	EXPECT_EQ(out.maxcnt, 4);
	EXPECT_EQ(out.type, 1);
	// No delay was set by hand: setting the fifo also set the delay to its maximum count of 4.
	ASSERT_EQ(VOV_FrameSource_GetDelay(1, &value), 0);
	EXPECT_EQ(value, 4);
	// 5 is over this channel's maximum of 4. The 101 below is over it too, but is reported as an
	// invalid maximum count instead.
	EXPECT_EQ(VOV_FrameSource_SetDelay(1, 5), -1);
	EXPECT_THAT(messages(),
	            framesource_channel_logs("VOV_FrameSource_SetDelay(): Invalid cnt 5\n"));
	EXPECT_EQ(VOV_FrameSource_SetDelay(1, 101), -1);
	EXPECT_THAT(messages(),
	            framesource_channel_logs("VOV_FrameSource_SetDelay(): Invalid maxcnt 101\n"));
	ASSERT_EQ(VOV_FrameSource_EnableChn(1), 0);
	// The maximum delay decides how many buffers the enable asks for, so it is fixed while the
	// channel runs. The current delay may still move within it.
	EXPECT_EQ(VOV_FrameSource_SetMaxDelay(1, 2), -1);
	EXPECT_EQ(VOV_FrameSource_SetDelay(1, 2), 0) << "the delay changes while running";
}

TEST_F(ChannelTest, DelayAttributeCallsRefuseAMissingPointer)
{
	FrameSourceChnAttr attr = nv12_attr();
	ASSERT_EQ(VOV_FrameSource_CreateChn(1, &attr), 0);
	// A value other than the 0 of a new channel, so that a refused call which reset the delay
	// would show.
	ASSERT_EQ(VOV_FrameSource_SetMaxDelay(1, 3), 0);
	// clang-format off
	const struct {
		const char *what;
		// A plain function pointer, which works because the lambdas capture nothing; each one
		// names channel 1 itself.
		int (*call)();
		const char *message; // null: the getters refuse without a line
	} rows[] = {
	        {"SetChnFifoAttr", [] { return VOV_FrameSource_SetChnFifoAttr(1, nullptr); }, "VOV_FrameSource_SetChnFifoAttr(): Parameter is wrong\n"},
	        {"GetChnFifoAttr", [] { return VOV_FrameSource_GetChnFifoAttr(1, nullptr); }, "VOV_FrameSource_GetChnFifoAttr(): Parameter is wrong\n"},
	        {"GetMaxDelay", [] { return VOV_FrameSource_GetMaxDelay(1, nullptr); }, nullptr},
	        {"GetDelay", [] { return VOV_FrameSource_GetDelay(1, nullptr); }, nullptr},
	};
	// clang-format on
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		EXPECT_EQ(row.call(), -1);
		if (row.message) {
			EXPECT_THAT(messages(), framesource_channel_logs(row.message));
		}
		EXPECT_EQ(max_delay_of(1), 3) << "a refused call changes nothing";
	}
}

// Each call here is refused. 32 fails on the channel number, while 30 gets past that check and
// fails on a pool that was never initialised.
TEST_F(ChannelTest, PoolBindingsAreMadeOnce)
{
	EXPECT_EQ(VOV_FrameSource_SetPool(32, 0), -1);
	EXPECT_THAT(messages(), framesource_channel_logs("VOV_FrameSource_SetPool("));
	EXPECT_EQ(VOV_FrameSource_SetPool(30, 77), -1);
	EXPECT_THAT(messages(), framesource_channel_logs("POOL is not init\n"));
	// The refused SetPool must have left no binding on channel 30. That is reported differently
	// from 40, which is out of range.
	EXPECT_EQ(VOV_FrameSource_GetPool(30), -1);
	EXPECT_THAT(messages(), framesource_channel_logs("chnNum: 30 not bind pool\n"));
	EXPECT_EQ(VOV_FrameSource_GetPool(40), -1);
	EXPECT_THAT(messages(), framesource_channel_logs("chnNum(40) error\n"));
}

} // namespace

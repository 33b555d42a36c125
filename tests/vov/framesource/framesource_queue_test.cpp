// The user frame queue against the stepped sensor: waits, copies and references, and every
// reference a queue held going back to the pool whatever way the queue ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// The simulator's request names first: the buffer manager's records bring the kernel's video
// header, whose macros of the same names would break them.
#include "tests/vov/framesource/fs_rig.h"

#include "src/vov/core/vbm/vbm_volumes.h"
#include "tests/vov/framesource/time_of_day.h"

namespace {

using namespace zercam::test;
using testing::Contains;
using testing::HasSubstr;

using QueueTest = FrameSourceRig;

testing::Matcher<std::vector<std::string>> framesource_queue_logs(const std::string &text)
{
	return Contains(HasSubstr(text));
}

// References held on the pool's frames of channel CHN.
int pool_refs(int chn, int frames)
{
	int refs = 0;
	for (int i = 0; i < frames; i++)
		refs += vov::frame_volumes().ref(VBMGetPoolFrame(chn, i)).value_or(0);
	return refs;
}

int barcode_of(const FrameInfo *info)
{
	auto code = read_barcode(static_cast<const uint8_t *>(info->virAddr), info->width);
	return code ? *code : -1;
}

TEST_F(QueueTest, GetFrameWaitsAboutTwoSecondsForAFrameThatNeverComes)
{
	start(0, nv12_attr(3));
	ASSERT_EQ(VOV_FrameSource_SetFrameDepth(0, 3), 0);
	FrameInfo *frame = nullptr;
	auto before = std::chrono::steady_clock::now();
	EXPECT_EQ(VOV_FrameSource_GetFrame(0, &frame), -1);
	auto waited = std::chrono::steady_clock::now() - before;
	EXPECT_GE(waited, std::chrono::milliseconds(1900));
	EXPECT_LT(waited, std::chrono::seconds(30));
	EXPECT_EQ(frame, nullptr);
	EXPECT_THAT(messages(),
	            framesource_queue_logs("VOV_FrameSource_GetFrame(): cannot get frame !\n"));
}

// The time of day an hour behind while GetFrame waits: a deadline taken from it would have passed
// already and end the wait at once.
TEST_F(QueueTest, GetFrameWaitsTwoSecondsWhateverTheTimeOfDay)
{
	start(0, nv12_attr(3));
	ASSERT_EQ(VOV_FrameSource_SetFrameDepth(0, 3), 0);
	FrameInfo *frame = nullptr;
	timespec unstepped{}, stepped{};
	ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &unstepped), 0);
	TimeOfDayStep back(std::chrono::hours(-1));
	ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &stepped), 0);
	ASSERT_LT(stepped.tv_sec, unstepped.tv_sec - 3000) << "the process sees the step";
	auto before = std::chrono::steady_clock::now();
	EXPECT_EQ(VOV_FrameSource_GetFrame(0, &frame), -1);
	auto waited = std::chrono::steady_clock::now() - before;
	EXPECT_GE(waited, std::chrono::milliseconds(1900));
	EXPECT_LT(waited, std::chrono::seconds(30));
	EXPECT_EQ(frame, nullptr);
}

TEST_F(QueueTest, WithoutAQueueGetFrameFailsAtOnce)
{
	start(0, nv12_attr(3));
	FrameInfo *frame = nullptr;
	auto before = std::chrono::steady_clock::now();
	EXPECT_EQ(VOV_FrameSource_GetFrame(0, &frame), -1);
	EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
	EXPECT_EQ(frame, nullptr);
	EXPECT_THAT(messages(),
	            framesource_queue_logs("VOV_FrameSource_GetFrame(): cannot get frame !\n"));
}

TEST_F(QueueTest, ADepthNeedsARunningChannel)
{
	FrameSourceChnAttr attr = nv12_attr(3);
	ASSERT_EQ(VOV_FrameSource_CreateChn(0, &attr), 0);
	EXPECT_EQ(VOV_FrameSource_SetFrameDepth(0, 2), -1);
	EXPECT_THAT(messages(),
	            framesource_queue_logs("VOV_FrameSource_SetFrameDepth(): Please use "
	                                   "VOV_FrameSource_EnableChn first when depth(2) > 0 \n"));
	int depth = -1;
	EXPECT_EQ(VOV_FrameSource_GetFrameDepth(0, &depth), 0);
	EXPECT_EQ(depth, 0);
}

TEST_F(QueueTest, ACopyQueueThatIsNeverReadHoldsTheNewestFramesAsCaptured)
{
	start(0, nv12_attr(3));
	ASSERT_EQ(VOV_FrameSource_SetFrameDepth(0, 2), 0);
	// The queue copies before the picture moves.
	ASSERT_EQ(VOV_FrameSource_SetFrameOffset(0, 8, 4), 0);
	for (int k = 0; k < 4; k++)
		step_and_wait(0);
	for (uint32_t seq : {2u, 3u}) {
		FrameInfo *frame = nullptr;
		ASSERT_EQ(VOV_FrameSource_GetFrame(0, &frame), 0);
		EXPECT_EQ(barcode_of(frame), int(seq));
		EXPECT_EQ(frame->size, int32_t(kPacked));
		EXPECT_EQ(frame->phyAddr, 0u);
		EXPECT_EQ(frame->width, kWidth);
		const auto *bytes = static_cast<const uint8_t *>(frame->virAddr);
		EXPECT_TRUE(std::vector<uint8_t>(bytes, bytes + kPacked) ==
		            packed_picture(expected(0, seq)))
		        << seq;
		EXPECT_EQ(VOV_FrameSource_ReleaseFrame(0, frame), 0);
	}
	// The copies hold nothing of the pool.
	EXPECT_EQ(pool_refs(0, 3), 0);
}

TEST_F(QueueTest, TheCopyTypeIsChosenWhileThereIsNoQueue)
{
	start(0, nv12_attr(3));
	ASSERT_EQ(VOV_FrameSource_SetFrameDepthCopyType(0, 1), 0);
	ASSERT_EQ(VOV_FrameSource_SetFrameDepth(0, 5), 0);
	int depth = 0;
	ASSERT_EQ(VOV_FrameSource_GetFrameDepth(0, &depth), 0);
	EXPECT_EQ(depth, 3) << "no-copy mode holds at most the pool's frames";
	EXPECT_EQ(VOV_FrameSource_SetFrameDepthCopyType(0, 1), -1);
	EXPECT_THAT(
	        messages(),
	        framesource_queue_logs("VOV_FrameSource_SetFrameDepthCopyType(): Please use before "
	                               "VOV_FrameSource_SetFrameDepth(0,3) when b_nocopy_depth(1) "
	                               "!= 0\n"));
	EXPECT_EQ(VOV_FrameSource_SetFrameDepthCopyType(0, 0), -1);
	EXPECT_THAT(
	        messages(),
	        framesource_queue_logs("VOV_FrameSource_SetFrameDepthCopyType(): Please use after "
	                               "VOV_FrameSource_SetFrameDepth(0, 0) when b_nocopy_depth == "
	                               "0\n"));
	// Still no-copy: the frame given is the pool's own.
	step_and_wait(0);
	FrameInfo *frame = nullptr;
	ASSERT_EQ(VOV_FrameSource_GetFrame(0, &frame), 0);
	EXPECT_NE(frame->phyAddr, 0u);
	EXPECT_EQ(pool_refs(0, 3), 1);
	EXPECT_EQ(VOV_FrameSource_ReleaseFrame(0, frame), 0);
	EXPECT_EQ(pool_refs(0, 3), 0);
}

TEST_F(QueueTest, RemovingANoCopyQueueGivesEveryReferenceBack)
{
	start(0, nv12_attr(3));
	ASSERT_EQ(VOV_FrameSource_SetFrameDepthCopyType(0, 1), 0);
	ASSERT_EQ(VOV_FrameSource_SetFrameDepth(0, 3), 0);
	for (int k = 0; k < 3; k++)
		step_and_wait(0);
	FrameInfo *taken = nullptr;
	ASSERT_EQ(VOV_FrameSource_GetFrame(0, &taken), 0);
	EXPECT_EQ(barcode_of(taken), 0);
	// One in use, two filled: the whole pool is the queue's.
	EXPECT_EQ(pool_refs(0, 3), 3);
	ASSERT_EQ(VOV_FrameSource_SetFrameDepth(0, 0), 0);
	EXPECT_EQ(pool_refs(0, 3), 0);
	// A late release of what the application held changes nothing.
	EXPECT_EQ(VOV_FrameSource_ReleaseFrame(0, taken), 0);
	EXPECT_EQ(pool_refs(0, 3), 0);
	// And capture goes on.
	step_and_wait(0);
	EXPECT_EQ(soc().channel_stats(0).dqbufs, 4u);
}

TEST_F(QueueTest, DisablingWithAFilledNoCopyQueueDoesNotWaitForIt)
{
	start(0, nv12_attr(3));
	ASSERT_EQ(VOV_FrameSource_SetFrameDepthCopyType(0, 1), 0);
	ASSERT_EQ(VOV_FrameSource_SetFrameDepth(0, 3), 0);
	for (int k = 0; k < 3; k++)
		step_and_wait(0);
	EXPECT_EQ(pool_refs(0, 3), 3);
	auto before = std::chrono::steady_clock::now();
	EXPECT_EQ(VOV_FrameSource_DisableChn(0), 0);
	// The buffer manager's flush gives up on a held frame after ten seconds.
	EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
	EXPECT_THAT(messages(), testing::Not(framesource_queue_logs("maybe deadlocked")));
	// The queue stays and takes the frames of the next run.
	ASSERT_EQ(VOV_FrameSource_EnableChn(0), 0);
	step_and_wait(0);
	FrameInfo *frame = nullptr;
	ASSERT_EQ(VOV_FrameSource_GetFrame(0, &frame), 0);
	EXPECT_EQ(pool_refs(0, 3), 1);
	EXPECT_EQ(VOV_FrameSource_ReleaseFrame(0, frame), 0);
	EXPECT_EQ(pool_refs(0, 3), 0);
}

// A no-copy frame is the pool's own pixels: it is queued once they are moved into place, so what
// GetFrame hands out does not change under its reader. The reader asks before each frame comes,
// to be woken by the queueing itself.
TEST_F(QueueTest, ANoCopyFrameWithAnOffsetDoesNotChangeWhileHeld)
{
	start(0, nv12_attr(3, 1920, 1080));
	ASSERT_EQ(VOV_FrameSource_SetFrameDepthCopyType(0, 1), 0);
	ASSERT_EQ(VOV_FrameSource_SetFrameDepth(0, 1), 0);
	ASSERT_EQ(VOV_FrameSource_SetFrameOffset(0, 0, 64), 0);
	int changed = 0;
	for (int k = 0; k < 40; k++) {
		std::atomic<bool> asking{false};
		FrameInfo *frame = nullptr;
		std::vector<uint8_t> as_got;
		std::thread reader([&] {
			asking = true;
			if (VOV_FrameSource_GetFrame(0, &frame) != 0)
				return;
			const auto *bytes = static_cast<const uint8_t *>(frame->virAddr);
			as_got.assign(bytes, bytes + frame->size);
		});
		ASSERT_TRUE(wait_for([&] { return asking.load(); }));
		step_and_wait(0);
		reader.join();
		ASSERT_NE(frame, nullptr);
		const auto *bytes = static_cast<const uint8_t *>(frame->virAddr);
		if (!std::equal(as_got.begin(), as_got.end(), bytes))
			changed++;
		ASSERT_EQ(VOV_FrameSource_ReleaseFrame(0, frame), 0);
	}
	EXPECT_EQ(changed, 0) << "frames changed after GetFrame handed them out";
}

} // namespace

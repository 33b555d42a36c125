// The video buffer manager with a test producer: frame sizes, reference counts and their
// hand-back, lookups, flush, fill, creation refusals, the AE-zone items and the mode-2 copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "src/vov/core/vbm/vbm_frame_size.h"
#include "src/vov/core/vbm/vbm_pipeline.h"
#include "tests/support/alloc_board.h"
#include "tests/support/capture.h"
#include "tests/support/child_deadline.h"
#include "tests/support/task_watch.h"
#include "vov_alloc.h"
#include "vov_log.h"
#include "vov_mempool.h"
#include "vov_vbm.h"

namespace {

using testing::Contains;
using testing::HasSubstr;
using zercam::test::AllocBoard;
using zercam::test::printed_by;

// One board for the whole process, built at its first use. Its log goes on from test to test,
// which is why tests mark it before they look for messages.
AllocBoard &board()
{
	static AllocBoard instance;
	return instance;
}

// Holds the frames it was given back; hands them out in order.
class TestProducer {
public:
	// Finds the oldest held frame of the pool named in scratch, takes it off the list and fills in
	// scratch as a driver would. Returns -1 when it holds none of that pool's frames. The pool id
	// is part of the search because one producer serves several pools in some tests.
	static int dequeue(VBMFrame *scratch, void *user)
	{
		auto *self = static_cast<TestProducer *>(user);
		std::lock_guard lock(self->mutex_);
		auto held =
		        std::find_if(self->held_.begin(), self->held_.end(), [scratch](auto frame) {
			        return frame.first == scratch->info.pool_idx;
		        });
		if (held == self->held_.end())
			return -1;
		// An override of 0 or more replaces the index reported to the pool, yet the frame found is
		// still the one removed from the list.
		scratch->info.index =
		        self->index_override_ >= 0 ? self->index_override_ : held->second;
		self->held_.erase(held);
		// Raised before use, so the first frame handed out carries stamp 1.
		scratch->info.timeStamp = ++self->stamp_;
		scratch->mode = self->mode_;
		scratch->mode_ext = 7;
		scratch->line_reg = 0x1000;
		return 0;
	}

	// Takes a frame back. Besides storing it, this watches for two things that must not happen:
	// two hand-backs at once, and a hand-back while some thread still counts itself as a holder.
	static int queue(VBMFrame *frame, void *user)
	{
		auto *self = static_cast<TestProducer *>(user);
		// fetch_add returns the value before the addition, so anything but 0 means another call is
		// inside. This comes before the mutex, which would otherwise keep the calls apart and hide
		// the overlap.
		if (self->inside_.fetch_add(1) != 0)
			self->overlapped_ = true;
		if (self->holders_ && self->holders_->load() != 0)
			self->queued_with_holders_ = true;
		{
			std::lock_guard lock(self->mutex_);
			std::pair held(frame->info.pool_idx, frame->info.index);
			// A frame that was locked without being fetched is still on the list when it comes
			// back. Adding it again would let dequeue hand it out twice.
			if (std::find(self->held_.begin(), self->held_.end(), held) ==
			    self->held_.end())
				self->held_.push_back(held);
		}
		self->queued_++;
		self->inside_--;
		return self->fail_queue_ ? -1 : 0;
	}

	// The two callbacks are static, so each VBMCreatePool call also passes the producer's address,
	// which they get back as user.
	VBMInterface iface{dequeue, queue};
	std::mutex mutex_;
	// (pool id, frame index) of the frames the producer holds.
	std::deque<std::pair<int, int>> held_;
	int64_t stamp_ = 0;
	// Below 0 the true index of the frame is reported.
	int index_override_ = -1;
	uint8_t mode_ = 0;
	bool fail_queue_ = false;
	std::atomic<int> queued_{0};
	std::atomic<int> inside_{0};
	std::atomic<bool> overlapped_{false};
	std::atomic<bool> queued_with_holders_{false};
	// Set by the threaded test to its count of current holders; null turns that check off.
	std::atomic<int> *holders_ = nullptr;
};

// Zeroes the whole configuration before setting it up. A sizeimage of 0 leaves the frame size to
// the pixel format.
VBMPoolConfig config(uint32_t fourcc, uint32_t width, uint32_t height, int frames,
                     uint32_t sizeimage = 0)
{
	VBMPoolConfig c{};
	c.fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	c.fmt.fmt.pix.width = width;
	c.fmt.fmt.pix.height = height;
	c.fmt.fmt.pix.pixelformat = fourcc;
	c.fmt.fmt.pix.sizeimage = sizeimage;
	c.nr_frames = frames;
	return c;
}

class VbmTest : public testing::Test {
protected:
	VbmTest() { board().mark_log(); }
	~VbmTest() override
	{
		// Tries each id, whether or not the test made a pool there. The body runs before producer_
		// is destroyed, so the pools go while the producer they point to still exists.
		for (int id = 0; id < VBM_MAX_POOLS; id++)
			VBMDestroyPool(id);
		// The hooks are shared by the process, so one left in place would reach into the next
		// test.
		vov::vbm_set_pipeline({});
	}

	// Creates POOL_ID with FRAMES small NV12 frames, all handed to the producer.
	void small_pool(int pool_id, int frames)
	{
		VBMPoolConfig c = config(V4L2_PIX_FMT_NV12, 64, 64, frames);
		ASSERT_EQ(VBMCreatePool(pool_id, &c, &producer_.iface, &producer_), 0);
		ASSERT_EQ(VBMFillPool(pool_id), 0);
		// Filling the pool hands over all its frames through queue. Resetting the count leaves it
		// to show the hand-backs of the test itself.
		producer_.queued_ = 0;
	}

	TestProducer producer_;
};

TEST(VbmFrameSize, ByPixelFormat)
{
	// For NV12, 1920 x 1080 becomes 1920 x 1088 x 3 / 2 = 3133440, the height rounded up to a
	// multiple of 16; a width of 1918 is rounded to 1920 in the same way. YUYV is not padded: 640
	// x 360 x 2 = 460800. Format 35 is: 640 x 368 x 4 = 942080. The largest accepted sides give
	// more bytes than 32 bits can hold, so the result has to be 64 bits wide.
	struct Case {
		uint32_t fourcc;
		int64_t width, height, bytes;
	} cases[] = {
	        {V4L2_PIX_FMT_NV12, 1920, 1080, 3133440},
	        {V4L2_PIX_FMT_YUV420, 1918, 1080, 3133440},
	        {V4L2_PIX_FMT_YUYV, 640, 360, 460800},
	        {V4L2_PIX_FMT_SGRBG12, 640, 360, 460800},
	        {V4L2_PIX_FMT_RGB565, 640, 360, 460800},
	        {V4L2_PIX_FMT_BGR24, 640, 360, 691200},
	        {V4L2_PIX_FMT_BGR32, 640, 360, 921600},
	        {15, 640, 353, 640 * 4 * 368},
	        {35, 640, 360, 942080},
	        {V4L2_PIX_FMT_MJPEG, 640, 360, -1},
	        {V4L2_PIX_FMT_BGR32, 65535, 65535, 65535ll * 65535 * 4},
	        // Sides beyond 16 bits are refused, not multiplied into a wrapped size.
	        {V4L2_PIX_FMT_NV12, 0x7fffffff, 0x7fffffff, -1},
	        {V4L2_PIX_FMT_BGR32, 2147529989, 2147437308, -1},
	        {V4L2_PIX_FMT_YUYV, 65536, 16, -1},
	        {35, 16, 65536, -1},
	};
	for (const auto &c : cases)
		EXPECT_EQ(vov::vbm_frame_bytes(static_cast<int32_t>(c.fourcc), c.width, c.height),
		          c.bytes)
		        << c.fourcc;
}

TEST_F(VbmTest, AFullHdFrameTakesItsByteCountUnlessTheConfigurationAsksMore)
{
	VBMPoolConfig c = config(V4L2_PIX_FMT_NV12, 1920, 1080, 2);
	ASSERT_EQ(VBMCreatePool(1, &c, &producer_.iface, &producer_), 0);
	VBMFrame *first = VBMGetFrameByIndex(1, 0);
	VBMFrame *second = VBMGetPoolFrame(1, 1);
	ASSERT_TRUE(first && second);
	EXPECT_EQ(first->info.size, 3133440);
	// The frames lie one after the other in a single allocation, so physical and virtual addresses
	// both advance by one frame size.
	EXPECT_EQ(second->info.phyAddr, first->info.phyAddr + 3133440);
	EXPECT_EQ(static_cast<char *>(second->info.virAddr) -
	                  static_cast<char *>(first->info.virAddr),
	          3133440);
	EXPECT_EQ(VBMGetInstance()[1]->alloc.length, 2 * 3133440);
	EXPECT_STREQ(VBMGetInstance()[1]->alloc.owner, "VBMPool1");
	// The pool has two frames, so index 2 is the first one past its end.
	EXPECT_EQ(VBMGetFrameByIndex(1, 2), nullptr);
	ASSERT_EQ(VBMDestroyPool(1), 0);
	EXPECT_EQ(VBMGetInstance()[1], nullptr);

	// The 3200000 bytes asked for exceed the 3133440 the format needs, so the larger number wins.
	c = config(V4L2_PIX_FMT_NV12, 1920, 1080, 1, 3200000);
	ASSERT_EQ(VBMCreatePool(1, &c, &producer_.iface, &producer_), 0);
	EXPECT_EQ(VBMGetFrameByIndex(1, 0)->info.size, 3200000);
}

TEST_F(VbmTest, CreationRefusals)
{
	VBMPoolConfig c = config(V4L2_PIX_FMT_NV12, 64, 64, 2);
	VBMPoolConfig none = config(V4L2_PIX_FMT_NV12, 64, 64, 0);
	VBMPoolConfig unknown = config(V4L2_PIX_FMT_MJPEG, 64, 64, 2);
	// One frame takes 16384 x 16384 x 4 bytes, or 1 GiB, and a hundred are wanted. The sides are
	// within the limits, so the refusal comes from the allocation and not from the size check.
	VBMPoolConfig huge = config(V4L2_PIX_FMT_BGR32, 16384, 16384, 100);
	std::string printed = printed_by([&] {
		// Pool ids run from 0 to 5, so -1 and 6 are the nearest ones outside.
		EXPECT_EQ(VBMCreatePool(-1, &c, &producer_.iface, &producer_), -1);
		EXPECT_EQ(VBMCreatePool(6, &c, &producer_.iface, &producer_), -1);
		EXPECT_EQ(VBMCreatePool(2, &c, nullptr, &producer_), -1);
		EXPECT_EQ(VBMCreatePool(2, &none, &producer_.iface, &producer_), -1);
		EXPECT_EQ(VBMCreatePool(2, &unknown, &producer_.iface, &producer_), -1);
		EXPECT_EQ(VBMCreatePool(2, &huge, &producer_.iface, &producer_), -1);
	});
	EXPECT_THAT(printed, HasSubstr("VBMCreatePool[")) << "the allocation failure is printed";
	EXPECT_THAT(board().messages(), Contains("VBMCreatePool(): Invalid interface\n"));
	// None of the refusals on id 2 may leave a pool behind, or the creation that follows would
	// find the id taken.
	EXPECT_EQ(VBMGetInstance()[2], nullptr);

	ASSERT_EQ(VBMCreatePool(2, &c, &producer_.iface, &producer_), 0);
	EXPECT_EQ(VBMCreatePool(2, &c, &producer_.iface, &producer_), -1);

	// Pool id 5 holding the frame source's marker is no pool.
	VBMGetInstance()[5] = reinterpret_cast<VBMPool *>(1);
	// The marker's value 1 is no address that can be read, so each of these calls has to recognise
	// it before looking inside the pool.
	EXPECT_EQ(VBMCreatePool(5, &c, &producer_.iface, &producer_), -1);
	EXPECT_EQ(VBMFillPool(5), -1);
	EXPECT_EQ(VBMGetFrameByIndex(5, 0), nullptr);
	EXPECT_EQ(VBMDestroyPool(5), -1);
	VBMDumpPoolInfo();
	// VBMDestroyPool refuses the marker, so the fixture's cleanup would leave it in the table for
	// later tests.
	VBMGetInstance()[5] = nullptr;
}

TEST_F(VbmTest, TwoLocksThenTwoUnlocksHandTheFrameBackOnce)
{
	small_pool(0, 3);
	VBMFrame *frame = nullptr;
	// Fetching does not add to the reference count: it takes the two locks below, and as many
	// releases, to hand the frame back once.
	ASSERT_EQ(VBMGetFrame(0, &frame), 0);
	EXPECT_EQ(frame, VBMGetFrameByIndex(0, 0));
	EXPECT_EQ(frame->info.timeStamp, 1);
	EXPECT_EQ(frame->mode_ext, 7);
	ASSERT_EQ(VBMLockFrame(frame), 0);
	ASSERT_EQ(VBMLockFrame(frame), 0);
	// Brings the count from 2 to 1, which must not reach the producer.
	ASSERT_EQ(VBMUnLockFrame(frame), 0);
	EXPECT_EQ(producer_.queued_, 0);
	// VBMReleaseFrame drops a reference just as VBMUnLockFrame does; this one takes the count from
	// 1 to 0 and returns the frame.
	ASSERT_EQ(VBMReleaseFrame(frame), 0);
	EXPECT_EQ(producer_.queued_, 1);
	// With the count already at 0 the unlock is refused, and the producer must not get the frame a
	// second time.
	EXPECT_EQ(VBMUnLockFrame(frame), -1);
	EXPECT_EQ(producer_.queued_, 1);
	EXPECT_THAT(
	        board().messages(),
	        Contains(testing::MatchesRegex("vbm_unlock_vol\\([0-9]+\\):fvol->ref=0, "
	                                       "fvol->frame->pool_idx=0, fvol->frame->index=0\n")));
}

TEST_F(VbmTest, LookupsByVirtualAndPhysicalAddressFindTheSameFrame)
{
	small_pool(3, 2);
	VBMFrame *frame = VBMGetFrameByIndex(3, 1);
	uintptr_t vaddr = reinterpret_cast<uintptr_t>(frame->info.virAddr);
	// Locking by one kind of address and unlocking by the other works on one count: it goes 1, 2,
	// 1, 0, and the last step hands the frame back.
	ASSERT_EQ(VBMLockFrameByVaddr(vaddr), 0);
	ASSERT_EQ(VBMLockFrameByPaddr(frame->info.phyAddr), 0);
	ASSERT_EQ(VBMUnlockFrameByPaddr(frame->info.phyAddr), 0);
	EXPECT_EQ(producer_.queued_, 0);
	ASSERT_EQ(VBMUnlockFrameByVaddr(vaddr), 0);
	EXPECT_EQ(producer_.queued_, 1);

	EXPECT_EQ(VBMLockFrame(nullptr), -1);
	EXPECT_EQ(VBMUnLockFrame(nullptr), -1);
	EXPECT_EQ(VBMLockFrameByPaddr(0), -1);
	EXPECT_EQ(VBMUnlockFrameByPaddr(0), -1);
	// An address has to be the exact start of a frame; one byte further on does not match.
	EXPECT_EQ(VBMUnlockFrameByPaddr(frame->info.phyAddr + 1), -1);
	EXPECT_EQ(VBMLockFrameByVaddr(0), -1);
	// The old level is saved and put back, so that the verbose setting lasts for this one call.
	int level = vov_log_get_level();
	vov_log_set_level(VOV_LOG_VERBOSE);
	EXPECT_EQ(VBMUnlockFrameByVaddr(0), -1);
	vov_log_set_level(level);
	EXPECT_EQ(VBMLockFrameByVaddr(vaddr + 1), -1);
	// The volumes were dumped for the first unknown address only, in this whole process.
	auto messages = board().messages();
	// At most one and not exactly one, because an earlier test in the same process may already
	// have caused the single dump.
	EXPECT_LE(std::count(messages.begin(), messages.end(), "fval[0].ref=0\n"), 1);
	EXPECT_THAT(messages, Contains("vaddr=0 failed to get fvol\n"));
}

TEST_F(VbmTest, FramesBeyondTheVolumesAreNeverTouched)
{
	// Uses up all the volumes, so the frames of the next pool get none.
	small_pool(1, VBM_MAX_VOLUMES);
	VBMPoolConfig c = config(V4L2_PIX_FMT_NV12, 64, 64, 2);
	ASSERT_EQ(VBMCreatePool(2, &c, &producer_.iface, &producer_), 0);
	board().mark_log();
	// The fill reports success although it hands over no frame: those without a volume are logged
	// and skipped.
	EXPECT_EQ(VBMFillPool(2), 0);
	EXPECT_EQ(producer_.queued_, 0);
	EXPECT_THAT(board().messages(),
	            Contains("fvol is NULL, frame->pool_id=2, frame->index=1\n"));
	VBMFrame *frame = VBMGetFrameByIndex(2, 0);
	EXPECT_EQ(VBMLockFrame(frame), -1);
	EXPECT_EQ(VBMUnLockFrame(frame), -1);
	EXPECT_EQ(VBMFlushFrame(2), -1);
	VBMDumpPool(2);
	frame->priv.heap_buffer = std::malloc(64);
	EXPECT_EQ(VBMDestroyPool(2), 0);
	// The volumes freed by a destroyed pool serve the next one.
	EXPECT_EQ(VBMDestroyPool(1), 0);
	// The same configuration now gets volumes, which shows in a lock that succeeds where it was
	// refused before.
	ASSERT_EQ(VBMCreatePool(2, &c, &producer_.iface, &producer_), 0);
	EXPECT_EQ(VBMLockFrame(VBMGetFrameByIndex(2, 1)), 0);
}

TEST_F(VbmTest, FlushWaitsForEveryFrameAndGivesUpAfterItsBudget)
{
	small_pool(4, 2);
	// Nothing is locked yet, so the flush has nothing to wait for.
	EXPECT_EQ(VBMFlushFrame(4), 0);
	VBMFrame *frame = VBMGetFrameByIndex(4, 1);
	ASSERT_EQ(VBMLockFrame(frame), 0);
	auto start = std::chrono::steady_clock::now();
	// One held frame out of two is enough to use up the whole budget and fail.
	EXPECT_EQ(VBMFlushFrame(4), -1);
	// 1000 waits of 10 ms at the least.
	EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
	EXPECT_THAT(board().messages(),
	            Contains(testing::StartsWith("frame:pool_idx=4, index=1, ref=1, virAddr=")));
	ASSERT_EQ(VBMUnLockFrame(frame), 0);
	// Giving up did no lasting harm: once the frame is released, the same pool flushes normally.
	EXPECT_EQ(VBMFlushFrame(4), 0);
}

// The flush waits for the release itself: a frame given back while the flush waits for it ends the
// wait there, and the flush succeeds. The child's deadline is below the flush's ten-second budget,
// so a flush that looks again only when its budget is spent does not make it.
TEST_F(VbmTest, AFrameGivenBackDuringTheFlushEndsItsWait)
{
	constexpr auto kBelowTheBudget = std::chrono::seconds(8);
	zercam::test::expect_child_succeeds_within(kBelowTheBudget, [&] {
		// The pool is created inside the function the child runs, so the frame, its lock and the
		// flush all belong to one process.
		small_pool(4, 2);
		VBMFrame *frame = VBMGetFrameByIndex(4, 1);
		if (!zercam::test::holds(frame && VBMLockFrame(frame) == 0, "no frame to hold"))
			return false;
		// Marked after the setup, so the lines searched below come from the flush and the release.
		board().mark_log();
		std::atomic<pid_t> flusher{0};
		std::atomic<bool> done{false};
		// A plain int is enough, because it is read after the join.
		int flushed = -1;
		std::thread flush([&] {
			// Publishes the thread's kernel id, which stays 0 until the thread runs, so that the
			// wait below can watch this thread.
			flusher = gettid();
			flushed = VBMFlushFrame(4);
			done = true;
		});
		// The release has to come while the flush is waiting. Unlocking sooner would let the flush
		// succeed without any wait and prove nothing.
		zercam::test::wait_until_blocked(flusher, done);
		bool unlocked = VBMUnLockFrame(frame) == 0;
		flush.join();
		std::vector<std::string> lines = board().messages();
		// A result of 0 alone would not be enough: the log must also be free of the message a
		// flush writes when it gives up.
		return zercam::test::holds(unlocked && flushed == 0, "the flush failed") &&
		       zercam::test::holds(
		               std::none_of(lines.begin(), lines.end(),
		                            [](const std::string &line) {
			                            return line.find("maybe deadlocked") !=
			                                   std::string::npos;
		                            }),
		               "the flush said it gave up");
	});
}

TEST_F(VbmTest, FetchChecksTheProducersIndexAndCopiesModeTwoFrames)
{
	small_pool(1, 2);
	VBMFrame *frame = nullptr;
	// The pool's frames are 0 and 1, so a producer that reports index 2 points past its end and
	// the fetch must fail.
	producer_.index_override_ = 2;
	EXPECT_EQ(VBMGetFrame(1, &frame), -1);
	producer_.index_override_ = -1;

	producer_.mode_ = 2;
	ASSERT_EQ(VBMGetFrame(1, &frame), 0);
	// The refused fetch took frame 0 from the front of the producer's list, so frame 1 is next.
	VBMFrame *pool_frame = VBMGetFrameByIndex(1, 1);
	// In mode 2 the caller gets a separate record that shares the image memory, while the pool's
	// own record keeps mode 0.
	EXPECT_NE(frame, pool_frame);
	EXPECT_EQ(frame->mode, 2);
	EXPECT_EQ(frame->info.virAddr, pool_frame->info.virAddr);
	EXPECT_EQ(pool_frame->mode, 0);
	// A copy is outside reference counting.
	EXPECT_EQ(VBMUnLockFrame(frame), 0);
	EXPECT_EQ(producer_.queued_, 0);

	// With nothing held, dequeue returns -1 and the fetch passes the failure on.
	producer_.held_.clear();
	EXPECT_EQ(VBMGetFrame(1, &frame), -1);
	EXPECT_EQ(VBMGetFrame(6, &frame), -1);
}

// Writes one recognisable byte, so the test can tell that the buffer was really filled, and
// returns 0 for success.
int fake_ae_zone(void *buffer)
{
	static_cast<uint8_t *>(buffer)[0] = 0x5a;
	return 0;
}

TEST_F(VbmTest, PoolZeroFramesCarryTheAeZone)
{
	vov::vbm_set_pipeline({nullptr, fake_ae_zone});
	small_pool(0, 1);
	small_pool(1, 1);
	VBMFrame *frame = nullptr;
	// The hook is set for the process, yet a frame of pool 1 must come out with the zone untouched
	// and not valid.
	ASSERT_EQ(VBMGetFrame(1, &frame), 0);
	EXPECT_EQ(frame->priv.ae_zone_valid, 0);
	EXPECT_EQ(frame->priv.ae_zone[0], 0);
	ASSERT_EQ(VBMGetFrame(0, &frame), 0);
	EXPECT_EQ(frame->priv.ae_zone_valid, 1);
	EXPECT_EQ(frame->priv.ae_zone[0], 0x5a);
	// Fixes the flag's place at 12 bytes into priv, so a change to the layout shows up here.
	EXPECT_EQ(reinterpret_cast<uint8_t *>(&frame->priv.ae_zone_valid) -
	                  reinterpret_cast<uint8_t *>(&frame->priv),
	          12);

	vov::vbm_set_pipeline({});
	// The frame was fetched but never locked, so this does not hand it back.
	VBMUnLockFrame(frame);
	// A full lock and unlock returns the frame to the producer, which needs it to serve the next
	// fetch.
	ASSERT_EQ(VBMLockFrame(frame), 0);
	ASSERT_EQ(VBMUnLockFrame(frame), 0);
	ASSERT_EQ(VBMGetFrame(0, &frame), 0);
	// The record still had the flag at 1 from the earlier fetch, so a fetch without a zone has to
	// clear it.
	EXPECT_EQ(frame->priv.ae_zone_valid, 0);
	EXPECT_THAT(board().messages(), Contains(testing::HasSubstr("):Get Ae_Zone failed!\n")));
}

// Gives memory pool 7 whatever argument it is asked with.
int pool_seven(unsigned)
{
	return 7;
}

TEST_F(VbmTest, TheBoundMemoryPoolServesThePool)
{
	// A megabyte is ample: two 64 x 64 NV12 frames take 2 x 6144 = 12288 bytes.
	ASSERT_EQ(mempool_create(7, 1 << 20, "vbm-frames"), 0);
	vov::vbm_set_pipeline({pool_seven, nullptr});
	VBMPoolConfig c = config(V4L2_PIX_FMT_NV12, 64, 64, 2);
	ASSERT_EQ(VBMCreatePool(3, &c, &producer_.iface, &producer_), 0);
	VBMPool *pool = VBMGetInstance()[3];
	EXPECT_EQ(pool->fs_pool_id, 7);
	EXPECT_EQ(pool->vaddr, VOV_PoolGet(7)->vaddr);
	ASSERT_EQ(VBMDestroyPool(3), 0);
	// Getting the pool's first address again shows that the destroyed pool gave its memory back;
	// otherwise the new block would have to lie elsewhere.
	ASSERT_EQ(VBMCreatePool(3, &c, &producer_.iface, &producer_), 0);
	EXPECT_EQ(VBMGetInstance()[3]->vaddr, VOV_PoolGet(7)->vaddr);
}

TEST_F(VbmTest, FourThreadsLockAndUnlockWhileTheProducerNeverSeesAHolder)
{
	small_pool(2, 1);
	std::atomic<int> holders{0};
	// From here on the producer's queue checks the number of holders at each hand-back.
	producer_.holders_ = &holders;
	VBMFrame *frame = VBMGetFrameByIndex(2, 0);
	// A count, not a time: released together, the four threads hand the frame back and take it
	// again thousands of times, and the producer's checks see every one of those meetings.
	constexpr int kThreads = 4;
	constexpr int kRounds = 20000;
	std::latch start(kThreads);
	std::atomic<int> failures{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		threads.emplace_back([&, t] {
			uintptr_t vaddr = reinterpret_cast<uintptr_t>(frame->info.virAddr);
			// Holds the threads until all four have arrived, so that their rounds overlap from the
			// start.
			start.arrive_and_wait();
			for (int round = 0; round < kRounds; round++) {
				// Mixes the three ways of locking: in round 0 the threads use 0, 1, 2 and 0, and
				// each moves on by one way in every round.
				int way = (round + t) % 3;
				int locked = way == 0   ? VBMLockFrame(frame)
				             : way == 1 ? VBMLockFrameByVaddr(vaddr)
				                        : VBMLockFrameByPaddr(frame->info.phyAddr);
				// A refused lock gives nothing to release, so the round ends before holders is
				// touched.
				if (locked != 0) {
					failures++;
					continue;
				}
				// Raised after the lock and lowered before the unlock, so it never counts a thread
				// without a reference. If queue finds it above 0, a frame was handed back in use
				// or locked during the hand-back.
				holders++;
				// A holder reads the frame while it holds it.
				if (frame->info.size <= 0)
					failures++;
				holders--;
				int unlocked = way == 0 ? VBMUnLockFrame(frame)
				               : way == 1
				                       ? VBMUnlockFrameByVaddr(vaddr)
				                       : VBMUnlockFrameByPaddr(frame->info.phyAddr);
				if (unlocked != 0)
					failures++;
			}
		});
	}
	for (auto &thread : threads)
		thread.join();
	EXPECT_EQ(failures.load(), 0);
	// Makes sure the two checks below had at least one hand-back to look at.
	EXPECT_GT(producer_.queued_.load(), 0);
	EXPECT_FALSE(producer_.overlapped_.load());
	EXPECT_FALSE(producer_.queued_with_holders_.load());
	// The locks and unlocks balanced out at 0, so one more unlock is refused.
	EXPECT_EQ(VBMUnLockFrame(frame), -1);
}

// True while the address still belongs to a live allocation, which is how the next test sees when
// a pool's memory goes.
bool allocated(uintptr_t vaddr)
{
	VOVAlloc info{};
	return VOV_Get_Info(&info, vaddr) == 0;
}

// A consumer may hold frames past its pool's destruction: the pool is retired, its memory kept
// until the last of them is released, and nothing goes back to the producer that is gone.
TEST_F(VbmTest, APoolDestroyedUnderHeldFramesGoesAtTheirLastRelease)
{
	small_pool(1, 3);
	VBMFrame *first = nullptr, *second = nullptr;
	ASSERT_EQ(VBMGetFrame(1, &first), 0);
	ASSERT_EQ(VBMGetFrame(1, &second), 0);
	ASSERT_EQ(VBMLockFrame(first), 0);
	ASSERT_EQ(VBMLockFrame(second), 0);
	// Both addresses are noted before the pool is destroyed, since its entry in the table is gone
	// afterwards.
	uintptr_t memory = VBMGetInstance()[1]->vaddr;
	uintptr_t second_vaddr = reinterpret_cast<uintptr_t>(second->info.virAddr);

	ASSERT_EQ(VBMDestroyPool(1), 0);
	EXPECT_EQ(VBMGetInstance()[1], nullptr);
	EXPECT_THAT(
	        board().messages(),
	        Contains("VBMDestroyPool(): pool 1 has 2 frames held, freed at their release\n"));
	EXPECT_TRUE(allocated(memory));
	// The id is free for a new pool meanwhile.
	small_pool(1, 1);
	// This pool has no frame held and goes at once, without touching the retired pool that had the
	// same id. small_pool also reset the queue count, so the check for 0 below covers the releases
	// that follow.
	ASSERT_EQ(VBMDestroyPool(1), 0);

	EXPECT_EQ(VBMUnLockFrame(first), 0);
	EXPECT_TRUE(allocated(memory)) << "one frame is still held";
	// A holder may take its frame again by address until it lets go.
	EXPECT_EQ(VBMLockFrameByVaddr(second_vaddr), 0);
	// The lock by address had raised the second frame's count to 2, so this unlock leaves one
	// reference and the memory stays.
	EXPECT_EQ(VBMUnLockFrame(second), 0);
	EXPECT_TRUE(allocated(memory));
	// The last reference of the last held frame: this release frees the retired pool.
	EXPECT_EQ(VBMUnlockFrameByVaddr(second_vaddr), 0);
	EXPECT_FALSE(allocated(memory));
	EXPECT_EQ(producer_.queued_, 0) << "a frame went back to a destroyed pool's producer";
	// Both records went with their pool: an unlock looks them up before reading them.
	EXPECT_EQ(VBMUnLockFrame(first), -1);
	EXPECT_EQ(VBMUnLockFrame(second), -1);
}

// A record no pool holds is refused whatever it says of itself: an unlock looks it up first, as a
// record of a destroyed pool is gone and cannot be read.
TEST_F(VbmTest, AnUnlockOfARecordNoPoolHoldsIsRefused)
{
	// The record claims mode 2, and the unlock of a real mode-2 copy returns 0, so a check of the
	// mode before the lookup would wrongly accept it.
	VBMFrame stranger{};
	stranger.mode = 2;
	EXPECT_EQ(VBMUnLockFrame(&stranger), -1);
	EXPECT_EQ(VBMReleaseFrame(&stranger), -1);
}

} // namespace

// Frame access besides the queue: the timed lookup in a history, snapshots, the per-frame
// callback, undistortion and the NCU mark.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

// The simulator's request names first: the frame source's records bring the kernel's video
// header, whose macros of the same names would break them.
#include "tests/vov/framesource/fs_rig.h"

#include "src/vov/framesource/framesource.h"

namespace {

using namespace zercam::test;
using testing::Contains;
using testing::HasSubstr;

using AccessTest = FrameSourceRig;

// YUYV takes two bytes per pixel, so a 640x360 picture is 460800 bytes.
constexpr size_t kYuyv = size_t(kWidth) * kHeight * 2;

// Passes when at least one logged message contains TEXT, so an expectation can leave out the parts
// of a message that vary.
testing::Matcher<std::vector<std::string>> logs(const std::string &text)
{
	return Contains(HasSubstr(text));
}

// YUYV of NV12 frame IN, pixel pair by pixel pair.
std::vector<uint8_t> yuyv(const std::vector<uint8_t> &in)
{
	std::vector<uint8_t> out;
	for (size_t r = 0; r < size_t(kHeight); r++) {
		const uint8_t *y = &in[r * kWidth];
		// Each chroma row serves two luma rows: rows 2 and 3 both read chroma row 1. The chroma
		// starts at kChroma, not directly after kHeight rows, because the planes are aligned.
		const uint8_t *c = &in[kChroma + r / 2 * kWidth];
		for (size_t j = 0; j < size_t(kWidth) / 2; j++)
			out.insert(out.end(), {y[2 * j], c[2 * j], y[2 * j + 1], c[2 * j + 1]});
	}
	return out;
}

// Whether a lookup is blocked on channel CHN, read under the channel's mutex. Tests poll this
// before stepping the clock, so that the new frame meets a waiter already in place.
bool timed_waiting(int chn)
{
	auto &channel = vov::fs::framesource_dev()->channels[chn];
	std::lock_guard lock(channel.mutex);
	return channel.timed_waiting != 0;
}

class TimedTest : public FrameSourceRig {
protected:
	// A history of the four newest frames; frames 0..3 made, their stamps kept.
	void SetUp() override
	{
		FrameSourceRig::SetUp();
		FrameSourceChnAttr attr = nv12_attr(3);
		ASSERT_EQ(VOV_FrameSource_CreateChn(0, &attr), 0);
		FrameSourceFifoAttr fifo{4, 1};
		ASSERT_EQ(VOV_FrameSource_SetChnFifoAttr(0, &fifo), 0);
		ASSERT_EQ(VOV_FrameSource_EnableChn(0), 0);
		for (int k = 0; k < 4; k++)
			step_and_wait(0);
		auto &channel = vov::fs::framesource_dev()->channels[0];
		std::lock_guard lock(channel.mutex);
		FifoNode *node = nullptr;
		void *item = nullptr;
		// The head is the oldest entry, which is frame 0 after exactly four steps into a history
		// of four. The item points at the stored frame pointer, hence the double dereference.
		fifo_head(channel.fifo, &node, &item);
		first_ = uint64_t((*static_cast<VBMFrame **>(item))->info.timeStamp);
	}

	// The stamp of frame SEQ: the stepped clock keeps a 40 ms period.
	uint64_t stamp(int seq) const { return first_ + uint64_t(seq) * 40000; }

	// Frame 0's stamp in microseconds, the base from which stamp() derives all others.
	uint64_t first_ = 0;
};

// One lookup and its outcome; seq is -1 where the lookup must fail, and is then not compared.
struct NearestRow {
	int64_t offset; // from frame 0's stamp
	int result;
	int seq; // the frame found
};

TEST_F(TimedTest, TheNearestKeptFrameIsFoundATieGoingToTheLater)
{
	// Frames 0 to 3 lie at offsets 0, 40000, 80000 and 120000. Offset 50000 is 10000 from frame 1
	// and 30000 from frame 2, so frame 1 wins; 60000 is 20000 from both and goes to frame 2. The
	// range is open at the old end and closed at the new one: the oldest stamp itself gives -1,
	// the newest is found, and one past it gives -2.
	const NearestRow rows[] = {
	        {40000 + 10000, 0, 1},
	        {40000 + 30000, 0, 2},
	        {40000 + 20000, 0, 2},
	        {120000, 0, 3},
	        {1, 0, 0},
	        {0, -1, -1},
	        {120000 + 1, -2, -1},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.offset);
		uint64_t ts = first_ + uint64_t(row.offset);
		FrameInfo info{};
		// The extra last byte must keep its 0xEE, which shows that the copy ends at the packed
		// size.
		std::vector<uint8_t> dst(kPacked + 1, 0xEE);
		EXPECT_EQ(VOV_FrameSource_GetTimedFrame(0, &ts, 0, dst.data(), &info), row.result);
		if (row.result != 0)
			continue;
		EXPECT_EQ(uint64_t(info.timeStamp), stamp(row.seq));
		EXPECT_EQ(info.size, int32_t(kPacked));
		EXPECT_TRUE(std::equal(dst.begin(), dst.end() - 1,
		                       packed_picture(expected(0, uint32_t(row.seq))).begin()));
		EXPECT_EQ(dst.back(), 0xEE);
	}
	auto texts = messages();
	EXPECT_THAT(texts, logs("(): ts too small ts: "));
	EXPECT_THAT(texts, logs("(): ts too large "));
	// The pool's frames keep the size the driver was given.
	EXPECT_EQ(VBMGetPoolFrame(0, 0)->info.size, int32_t(kChroma * 3 / 2));
}

TEST_F(TimedTest, AWaiterIsWokenByANewerFrame)
{
	// This lies 39000 past frame 3, the newest one kept, so the lookup has to block; once frame 4
	// exists it is the nearest, 1000 away.
	uint64_t ts = stamp(4) - 1000;
	FrameInfo info{};
	int result = 1;
	std::thread waiter(
	        [&] { result = VOV_FrameSource_GetTimedFrame(0, &ts, 1, nullptr, &info); });
	// Stepping earlier could put frame 4 into the history before the lookup starts, and the test
	// would pass without any wake-up.
	ASSERT_TRUE(wait_for([] { return timed_waiting(0); }));
	step_and_wait(0);
	waiter.join();
	EXPECT_EQ(result, 0);
	EXPECT_EQ(uint64_t(info.timeStamp), stamp(4));
}

TEST_F(TimedTest, AWaitForAFrameThatNeverComesEndsAfterFiveSeconds)
{
	// Frame 10 is seven periods past the newest kept frame and the clock is not stepped here, so
	// only the timeout can end the wait.
	uint64_t ts = stamp(10);
	auto before = std::chrono::steady_clock::now();
	EXPECT_EQ(VOV_FrameSource_GetTimedFrame(0, &ts, 1, nullptr, nullptr), -1);
	auto waited = std::chrono::steady_clock::now() - before;
	// The lower bound allows 100 ms of timing slack; the upper one only catches a wait that hangs,
	// so a slow machine still passes.
	EXPECT_GE(waited, std::chrono::milliseconds(4900));
	EXPECT_LT(waited, std::chrono::seconds(60));
	EXPECT_THAT(messages(), logs("(): wait timed frame timeout "));
}

TEST_F(AccessTest, ATimedFrameNeedsAHistory)
{
	// No history length is set on this channel before the lookup, so the call is refused whatever
	// the timestamp.
	start(1, nv12_attr(3));
	uint64_t ts = 0;
	EXPECT_EQ(VOV_FrameSource_GetTimedFrame(1, &ts, 0, nullptr, nullptr), -1);
	EXPECT_THAT(messages(), logs("(): should set fifo_frame_maxcnt first\n"));
}

TEST_F(AccessTest, ASnapshotInYuyvIsTheNextFrameConverted)
{
	start(0, nv12_attr(3));
	// The 16 bytes past the picture stay 0xEE unless the conversion writes too far; the first of
	// them is checked below.
	std::vector<uint8_t> buffer(kYuyv + 16, 0xEE);
	FrameInfo info{};
	int result = 1;
	// The call blocks until a frame arrives, so it runs on its own thread while the test steps the
	// clock.
	std::thread caller([&] {
		result = VOV_FrameSource_SnapFrame(0, 1, kWidth, kHeight, buffer.data(), &info);
	});
	// The request has to be registered before the step; otherwise frame 0 would pass by unsnapped
	// and the comparison with expected(0, 0) could not hold.
	ASSERT_TRUE(wait_for([] {
		auto &channel = vov::fs::framesource_dev()->channels[0];
		std::lock_guard lock(channel.mutex);
		return channel.snap_state == vov::fs::kSnapAsked;
	}));
	step_and_wait(0);
	caller.join();
	ASSERT_EQ(result, 0);
	EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + long(kYuyv),
	                       yuyv(expected(0, 0)).begin()));
	EXPECT_EQ(buffer[kYuyv], 0xEE);
	EXPECT_EQ(info.width, kWidth);
	EXPECT_EQ(info.height, kHeight);
}

// Arguments of a snapshot that must fail, with the log text it must leave; data false passes a
// null buffer.
struct SnapRefusal {
	int chn;
	int fmt;
	int width;
	int height;
	bool data;
	const char *message;
};

TEST_F(AccessTest, SnapshotsOfAnotherSizeOrFormatAreRefused)
{
	// Only channel 0 is started, which is what makes the row for channel 1 fail as not running.
	start(0, nv12_attr(3));
	// clang-format off
	const SnapRefusal rows[] = {
	        {5, 10, kWidth, kHeight, true, "VOV_FrameSource_SnapFrame(%d): Invalid chnNum 5\n"},
	        {0, 10, kWidth, kHeight, false, "): param framedata (nil)\n"},
	        {1, 10, kWidth, kHeight, true, "): channel 1 should run first\n"},
	        {0, 10, kWidth, 352, true, "): channel 0 resolution 640x360 not equal to 640x352\n"},
	        {0, 15, kWidth, kHeight, true, "): channel 0 pixFmt:10 not equal to param fmt:15\n"},
	};
	// clang-format on
	std::vector<uint8_t> buffer(kYuyv);
	for (const auto &row : rows) {
		SCOPED_TRACE(row.message);
		EXPECT_EQ(VOV_FrameSource_SnapFrame(row.chn, row.fmt, row.width, row.height,
		                                    row.data ? buffer.data() : nullptr, nullptr),
		          -1);
		// A message with a literal %d is compared from its "): " onwards, so the first row looks
		// for "): Invalid chnNum 5".
		std::string text = row.message;
		if (text.find("%d") != std::string::npos)
			text = text.substr(text.find("): "));
		EXPECT_THAT(messages(), logs(text));
	}
}

TEST_F(AccessTest, ATimedOutSnapshotIsWithdrawn)
{
	start(0, nv12_attr(3));
	std::vector<uint8_t> buffer(kPacked, 0xEE);
	auto before = std::chrono::steady_clock::now();
	// No frame is made while the call waits, so it can only time out.
	EXPECT_EQ(VOV_FrameSource_SnapFrame(0, 10, kWidth, kHeight, buffer.data(), nullptr), -1);
	EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(2900));
	EXPECT_THAT(messages(), logs("): wait timed frame timeout "));
	// A request still pending after the timeout would be served by this frame and overwrite the
	// 0xEE fill, in a buffer the caller already regards as its own.
	step_and_wait(0);
	EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xEE; }));
}

// New attributes wait for the next enable: a snapshot of the new size on a channel still running
// the old one is refused, and nothing is written into the caller's buffer.
TEST_F(AccessTest, ASnapshotOfTheNewSizeOnAChannelStillRunningTheOldOneFails)
{
	start(0, nv12_attr(3));
	FrameSourceChnAttr bigger = nv12_attr(3, 1280, 720);
	ASSERT_EQ(VOV_FrameSource_SetChnAttr(0, &bigger), 0);
	std::vector<uint8_t> buffer(size_t(1280) * 720 * 2, 0xEE);
	EXPECT_EQ(VOV_FrameSource_SnapFrame(0, 1, 1280, 720, buffer.data(), nullptr), -1);
	// A frame made after the refusal shows that no request was left behind to be served later.
	step_and_wait(0);
	EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xEE; }));
	EXPECT_THAT(messages(), logs("channel 0 resolution 640x360 not equal to 1280x720\n"));
}

TEST_F(AccessTest, TwoConcurrentSnapshotsGetWholeFrames)
{
	start(0, nv12_attr(3));
	std::vector<uint8_t> first(kPacked), second(kPacked);
	FrameInfo first_info{}, second_info{};
	std::atomic<int> done{0};
	// Each thread writes only its own slot, and the slots are read after the joins. The initial 1
	// differs from success, so a result that was never stored fails the test.
	int results[2] = {1, 1};
	auto snap = [&](int i, std::vector<uint8_t> &buffer, FrameInfo &info) {
		results[i] =
		        VOV_FrameSource_SnapFrame(0, 10, kWidth, kHeight, buffer.data(), &info);
		done++;
	};
	std::thread a(snap, 0, std::ref(first), std::ref(first_info));
	std::thread b(snap, 1, std::ref(second), std::ref(second_info));
	uint32_t frames = 0;
	// How many frames two competing requests need depends on scheduling, so the clock runs until
	// both are done. The cap of 100 keeps a stuck request from looping forever.
	while (done < 2 && frames < 100) {
		step_and_wait(0);
		frames++;
	}
	a.join();
	b.join();
	EXPECT_EQ(results[0], 0);
	EXPECT_EQ(results[1], 0);
	for (auto *pair : {&first, &second}) {
		// Which frame each caller got is not fixed, so the barcode names it and the whole picture
		// is then compared with that frame. A buffer mixed from two frames would differ somewhere.
		auto code = read_barcode(pair->data(), kWidth);
		ASSERT_TRUE(code);
		EXPECT_TRUE(*pair == packed_picture(expected(0, *code)));
	}
}

TEST_F(AccessTest, TheCallbackSeesEveryFrameHandedOn)
{
	// The callback is a plain function pointer and its lambda cannot capture, so the record is
	// static. It is cleared because statics outlive one run of the test.
	static std::vector<int> seen;
	static std::mutex seen_mutex;
	seen.clear();
	auto record = [](int chn, VBMFrame *frame) {
		std::lock_guard lock(seen_mutex);
		auto code = read_barcode(static_cast<const uint8_t *>(frame->info.virAddr),
		                         frame->info.width);
		// Channel and frame number share one value: frame 2 of channel 1 gives 1002, and an
		// unreadable barcode on that channel gives 999.
		seen.push_back(chn * 1000 + (code ? *code : -1));
	};
	Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
	start(1, nv12_attr(3));
	consumer.bind(1, 0);
	ASSERT_EQ(VOV_FrameSource_SetChnCallback(1, record), 0);
	for (int k = 0; k < 3; k++)
		step_and_wait(1);
	// With the callback removed, the fourth frame still reaches the consumer but must not be
	// recorded, so the list ends at 1002.
	ASSERT_EQ(VOV_FrameSource_SetChnCallback(1, nullptr), 0);
	step_and_wait(1);
	ASSERT_TRUE(consumer.wait_seen(4));
	std::lock_guard lock(seen_mutex);
	EXPECT_EQ(seen, (std::vector<int>{1000, 1001, 1002}));
	EXPECT_EQ(VOV_FrameSource_SetChnCallback(5, nullptr), -1);
}

TEST_F(AccessTest, UndistortionIsFor960By960ChannelsOnly)
{
	FrameSourceChnAttr attr = nv12_attr(3, 1280, 720);
	// The channel is created but not enabled, so the size check has to work from the attributes
	// alone.
	ASSERT_EQ(VOV_FrameSource_CreateChn(0, &attr), 0);
	int32_t abc[3] = {1, 2, 3};
	FrameSourceUndistortDesc desc{};
	desc.abc = abc;
	desc.fn = [](void *, int, void *, int, int, int, int, int, int) {};
	EXPECT_EQ(VOV_FrameSource_EnableChnUndistort(0, &desc), -1);
	EXPECT_THAT(messages(), logs("VOV_FrameSource_EnableChnUndistort(): undistort now only "
	                             "support 960x960 resolution\n"));
	EXPECT_EQ(vov::fs::framesource_dev()->channels[0].undistort_on, 0);
}

// The arguments of one call, declared in the order the function receives them, since the recorder
// fills the struct by position. The coefficients arrive as b, c, a: abc {11, 22, 33} gives b 22, c
// 33, a 11.
struct UndistortCall {
	void *src;
	int src_width;
	void *dst;
	int b, c, a, width, height, param;
};

TEST_F(AccessTest, UndistortionHoldsEachFrameUntilTheNext)
{
	static std::vector<UndistortCall> calls;
	calls.clear();
	Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
	FrameSourceChnAttr attr = nv12_attr(3, 960, 960);
	start(0, attr);
	consumer.bind(0, 0);
	int32_t abc[3] = {11, 22, 33};
	FrameSourceUndistortDesc desc{};
	desc.param = 77;
	desc.abc = abc;
	desc.fn = [](void *src, int sw, void *dst, int b, int c, int a, int w, int h, int p) {
		calls.push_back({src, sw, dst, b, c, a, w, h, p});
	};
	ASSERT_EQ(VOV_FrameSource_EnableChnUndistort(0, &desc), 0);
	step_and_wait(0);
	EXPECT_TRUE(calls.empty());
	EXPECT_TRUE(consumer.seen().empty()) << "the first frame is held back";
	// The second frame releases the first: one call is made, and its destination is the very
	// buffer the consumer receives, so the correction lands in the delivered frame while the
	// source is a different buffer.
	step_and_wait(0);
	ASSERT_TRUE(consumer.wait_seen(1));
	ASSERT_EQ(calls.size(), 1u);
	auto seen = consumer.seen();
	const UndistortCall &call = calls[0];
	EXPECT_EQ(call.dst, seen[0].frame->info.virAddr);
	EXPECT_NE(call.src, call.dst);
	EXPECT_EQ(call.src_width, 960);
	EXPECT_EQ(call.b, 22);
	EXPECT_EQ(call.c, 33);
	EXPECT_EQ(call.a, 11);
	EXPECT_EQ(call.width, 960);
	EXPECT_EQ(call.height, 960);
	EXPECT_EQ(call.param, 77);
	// Switched off while frame 1 is still held, so that frame never reaches the consumer and the
	// second one seen is frame 2.
	ASSERT_EQ(VOV_FrameSource_DisableChnUndistort(0), 0);
	// The held frame 1 goes back to the driver with the next frame, which is handed on.
	step_and_wait(0);
	ASSERT_TRUE(consumer.wait_seen(2));
	// Frame 2, two periods after frame 0.
	EXPECT_EQ(consumer.seen()[1].stamp - seen[0].stamp, 80000);
	// Frame 2 goes back once the consumer has let it go, which it may do after the test saw it.
	EXPECT_TRUE(soc().wait_held(0, 0, std::chrono::seconds(10)));
}

TEST_F(AccessTest, CloseNcuInfoMarksTheUnusedPool)
{
	ASSERT_EQ(VOV_FrameSource_CloseNCUInfo(), 0);
	// The mark is the bare address 1, not a pool, and must not be dereferenced; the slot is
	// therefore set back to null before the test ends.
	EXPECT_EQ(VBMGetInstance()[5], reinterpret_cast<VBMPool *>(1));
	VBMGetInstance()[5] = nullptr;
}

// The mark never lands on a pool that exists under that id.
TEST_F(AccessTest, CloseNcuInfoLeavesALivePoolFive)
{
	VBMPoolConfig config{};
	config.fmt.fmt.pix.width = 64;
	config.fmt.fmt.pix.height = 64;
	config.fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
	config.nr_frames = 1;
	VBMInterface iface{[](VBMFrame *, void *) { return -1; },
	                   [](VBMFrame *, void *) { return 0; }};
	ASSERT_EQ(VBMCreatePool(5, &config, &iface, nullptr), 0);
	// Kept to show that the refused call leaves the slot pointing at the same pool; destroying it
	// afterwards also frees the id for other tests.
	VBMPool *pool = VBMGetInstance()[5];
	EXPECT_EQ(VOV_FrameSource_CloseNCUInfo(), -1);
	EXPECT_THAT(messages(), logs("VOV_FrameSource_CloseNCUInfo(): pool 5 is in use\n"));
	EXPECT_EQ(VBMGetInstance()[5], pool);
	EXPECT_EQ(VBMDestroyPool(5), 0);
}

} // namespace

namespace {

TEST_F(TimedTest, LookupsRunAgainstHistoryUpdatesCleanly)
{
	constexpr int kLookups = 20;
	std::atomic<int> found{0};
	std::thread reader([&] {
		for (int k = 4; k < 4 + kLookups; k++) {
			// Each request lies 1000 before a frame not yet made, 39000 after the previous one, so
			// the reader blocks once per frame and only frame k is the right answer.
			uint64_t ts = stamp(k) - 1000;
			std::vector<uint8_t> dst(kPacked);
			FrameInfo info{};
			if (VOV_FrameSource_GetTimedFrame(0, &ts, 1, dst.data(), &info) == 0 &&
			    uint64_t(info.timeStamp) == stamp(k))
				found++;
		}
	});
	auto &channel = vov::fs::framesource_dev()->channels[0];
	bool waited = true;
	for (int k = 4; k < 4 + kLookups && waited; k++) {
		// The reader waits for this frame, not still for the last: a woken reader keeps the
		// flag until it has the lock again, and frames made ahead of it leave the history.
		waited = wait_for([&] {
			std::lock_guard lock(channel.mutex);
			return channel.timed_waiting != 0 && channel.timed_ts == stamp(k) - 1000;
		});
		step_and_wait(0);
	}
	// Joined before the assertion, because destroying a joinable std::thread ends the program. If
	// the loop stopped early, the remaining lookups run into their timeouts and the join still
	// returns.
	reader.join();
	ASSERT_TRUE(waited);
	EXPECT_EQ(found.load(), kLookups);
}

} // namespace

namespace {

// Copies of 1080p frames out of the history take no frame from capture: while a reader copies
// without pause, the driver is never left without a buffer, and the frames it does not hold are
// only the history's and the one being handed on.
TEST_F(AccessTest, TimedCopiesOf1080pFramesCostCaptureNoBuffer)
{
	constexpr int kBigW = 1920, kBigH = 1080, kMaxDelay = 4, kNrVbs = 3;
	FrameSourceChnAttr attr = nv12_attr(kNrVbs, kBigW, kBigH);
	ASSERT_EQ(VOV_FrameSource_CreateChn(0, &attr), 0);
	FrameSourceFifoAttr fifo{kMaxDelay, 1};
	ASSERT_EQ(VOV_FrameSource_SetChnFifoAttr(0, &fifo), 0);
	ASSERT_EQ(VOV_FrameSource_EnableChn(0), 0);
	// Fills the history, so from here on each new frame pushes out the oldest one, which is the
	// frame the reader copies.
	for (int k = 0; k < kMaxDelay; k++)
		step_and_wait(0);
	auto &channel = vov::fs::framesource_dev()->channels[0];
	std::atomic<bool> stop{false};
	std::atomic<int> copies{0}, wrong{0};
	std::thread reader([&] {
		// A packed 1080p NV12 picture: 1920 * 1080 * 3 / 2 = 3110400 bytes.
		std::vector<uint8_t> dst(size_t(kBigW) * kBigH * 3 / 2);
		while (!stop) {
			uint64_t ts;
			{
				std::lock_guard lock(channel.mutex);
				FifoNode *node = nullptr;
				void *item = nullptr;
				fifo_head(channel.fifo, &node, &item);
				// The oldest stamp itself is refused by the lookup, so one microsecond later is
				// the earliest time that finds the oldest frame.
				ts = uint64_t((*static_cast<VBMFrame **>(item))->info.timeStamp) +
				     1;
			}
			FrameInfo info{};
			// The lock is released between reading the stamp and this call, so a step may drop
			// that frame meanwhile. The time is then too old and the lookup fails, which is a
			// normal miss and not counted as wrong.
			if (VOV_FrameSource_GetTimedFrame(0, &ts, 0, dst.data(), &info) != 0)
				continue;
			if (info.size != int32_t(dst.size()) || uint64_t(info.timeStamp) + 1 != ts)
				wrong++;
			copies++;
		}
	});
	constexpr int kFrames = 12;
	bool copying = true;
	for (int k = 0; k < kFrames && copying; k++) {
		int before = copies;
		// At least one more copy must finish before each step, which keeps the reader busy across
		// all twelve frames; if copying stalls, the loop ends and the test fails after the join.
		copying = wait_for([&] { return copies > before; });
		step_and_wait(0);
	}
	// The reader loops until it sees this flag, so it has to be set before the join.
	stop = true;
	reader.join();
	ASSERT_TRUE(copying);
	EXPECT_EQ(wrong.load(), 0);
	auto stats = soc().channel_stats(0);
	EXPECT_EQ(stats.dropped, 0u);
	// All 4 + 12 = 16 frames were dequeued and none dropped. At most five were away from the
	// driver at once: four in the history and one being handed on, so the reader's copies held
	// none.
	EXPECT_EQ(stats.dqbufs, uint64_t(kMaxDelay + kFrames));
	EXPECT_LE(stats.held_max, kMaxDelay + 1);
}

} // namespace

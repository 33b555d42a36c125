// The capture channels as a scripted client sees them, on the stepped clock: formats, the buffer
// life of user-pointer capture, the pictures, announcements and the requests refused in the wrong
// state.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/device.h"
#include "tests/platform/video/video_rig.h"

namespace {

using namespace plat::video;
using namespace std::chrono_literals;
using plat::sim::ClockMode;
using zercam::test::first_difference;
using zercam::test::FormatRequest;
using zercam::test::kSensorHeight;
using zercam::test::kSensorWidth;

// Seconds are widened before the multiplication: in 32 bits, microseconds would overflow after
// about 2147 seconds.
int64_t stamp_us(const VideoBuffer &buffer)
{
	return int64_t{buffer.timestamp.tv_sec} * 1000000 + buffer.timestamp.tv_usec;
}

// On the stepped clock a frame is made only when a test calls step(). The sensor gate is off, so
// capture needs no streaming sensor unless a test turns the gate on again.
class CaptureTest : public zercam::test::VideoRig {
protected:
	void SetUp() override
	{
		make(ClockMode::stepped);
		soc().gate_capture_on_sensor(false);
	}
};

TEST_F(CaptureTest, FullHdNv12AsksForSixteenRowMultiples)
{
	// Takes down the rig that SetUp() built, so one with a full-HD sensor can take its place.
	TearDown();
	make(ClockMode::stepped, 1920, 1080);
	int fd = open_channel(0);
	FrameChanFormat reply{};
	ASSERT_EQ(set_format(fd, {kFourccNv12, 1920, 1080}, &reply), 0);
	// 1080 rows round up to 1088, and 1920 * 1088 * 3 / 2 = 3133440. Only the size grows: the
	// reply still gives 1080 as the height.
	EXPECT_EQ(reply.sizeimage, 3133440u);
	EXPECT_EQ(reply.width, 1920u);
	EXPECT_EQ(reply.height, 1080u);
}

TEST_F(CaptureTest, ScriptedClientGetsEveryFrameInOrder)
{
	int fd = start_capture(0, {}, 3);
	ASSERT_GE(fd, 0);
	uint64_t size = plat::sim::capture_size_image(soc().channel_geometry(0));
	// Buffers are filled in the order they were queued. Each one goes back to the end of the queue
	// before the next step, so three buffers come round as 0, 1, 2, 0, 1.
	const uint32_t expected_index[] = {0, 1, 2, 0, 1};
	int64_t t0 = 0;
	for (uint32_t k = 0; k < 5; k++) {
		ASSERT_EQ(soc().step(1), 1);
		VideoBuffer buffer;
		ASSERT_EQ(dequeue(fd, buffer), 0) << k;
		EXPECT_EQ(buffer.index, expected_index[k]);
		EXPECT_EQ(buffer.sequence, k);
		EXPECT_EQ(buffer.length, size);
		EXPECT_EQ(buffer.bytesused, size);
		EXPECT_EQ(buffer.reserved, status_word(0, 0));
		if (k == 0)
			t0 = stamp_us(buffer);
		// One period is 40000 microseconds, so frame 3 is stamped 120000 after frame 0.
		EXPECT_EQ(stamp_us(buffer), t0 + k * 40000);
		auto picture = read_buffer(buffer.index, size);
		EXPECT_EQ(first_difference(picture, expected(0, k)), -1) << k;
		// The filler rows below the picture.
		for (size_t i = size_t(kSensorWidth) * kSensorHeight;
		     i < size_t(kSensorWidth) * ((kSensorHeight + 15) & ~15); i++)
			ASSERT_EQ(picture[i], 0xA5) << i;
		ASSERT_EQ(queue(fd, buffer.index), 0);
	}
	auto stats = soc().channel_stats(0);
	EXPECT_EQ(stats.empty_dqbufs, 0u);
	EXPECT_EQ(stats.dropped, 0u);
	EXPECT_EQ(stats.produced, 5u);
}

// Takes one descriptor from no format through format and buffers to streaming, and tries at each
// stage what is not allowed there. A refused request must change nothing, since the later lines
// rely on the state reached so far.
TEST_F(CaptureTest, RequestsInTheWrongStateFail)
{
	int fd = open_channel(0);
	VideoBuffer buffer;
	int32_t banks = 1;
	EXPECT_EQ(dequeue(fd, buffer), EINVAL);                        // not streaming
	EXPECT_EQ(plat::dev_ioctl(fd, FRAMECHAN_S_BANKS, &banks), -1); // no buffers yet
	EXPECT_EQ(errno, EINVAL);
	EXPECT_EQ(stream(fd, true), EINVAL);              // no buffers
	EXPECT_EQ(set_format(fd, {0xffffffffu}), EINVAL); // FourCC -1
	EXPECT_EQ(set_format(fd, {kFourccNv12, 0, 0}), EINVAL);
	ASSERT_EQ(set_format(fd, {}), 0);
	// The third field is the memory type, and 1 is mmap in V4L2. The channel takes user pointers
	// only.
	RequestBuffers mmap_buffers{2, kBufTypeVideoCapture, 1, {0, 0}};
	EXPECT_EQ(plat::dev_ioctl(fd, VIDIOC_REQBUFS, &mmap_buffers), -1);
	EXPECT_EQ(errno, EINVAL);
	ASSERT_EQ(request_buffers(fd, 2), 0);
	EXPECT_EQ(set_format(fd, {}), EBUSY); // buffers exist
	// Two buffers were granted, so three banks are refused and two accepted.
	banks = 3;
	EXPECT_EQ(plat::dev_ioctl(fd, FRAMECHAN_S_BANKS, &banks), -1); // more than granted
	banks = 2;
	EXPECT_EQ(plat::dev_ioctl(fd, FRAMECHAN_S_BANKS, &banks), 0);
	EXPECT_EQ(soc().channel_stats(0).bank_count, 2);
	EXPECT_EQ(queue(fd, 2), EINVAL);      // index past the count
	EXPECT_EQ(queue(fd, 0, 100), EINVAL); // shorter than a picture
	ASSERT_EQ(queue(fd, 0), 0);
	EXPECT_EQ(queue(fd, 0), EINVAL); // queued twice
	ASSERT_EQ(stream(fd, true), 0);
	EXPECT_EQ(request_buffers(fd, 4), EBUSY); // streaming
	// A count of zero normally frees the buffers, but it too is refused while the channel streams.
	EXPECT_EQ(request_buffers(fd, 0), EBUSY);
	EXPECT_EQ(set_format(fd, {}), EBUSY);
	EXPECT_EQ(dequeue(fd, buffer), EAGAIN); // nothing made yet
	EXPECT_EQ(soc().channel_stats(0).empty_dqbufs, 1u);
}

TEST_F(CaptureTest, BuffersOutsideTheReservedWindowAreRefused)
{
	int fd = open_channel(0);
	ASSERT_EQ(set_format(fd, {}), 0);
	ASSERT_EQ(request_buffers(fd, 1), 0);
	VideoBuffer buffer{};
	buffer.type = kBufTypeVideoCapture;
	buffer.memory = kMemoryUserPtr;
	buffer.length =
	        static_cast<uint32_t>(plat::sim::capture_size_image(soc().channel_geometry(0)));
	// The first address starts one page below the window. The second lies inside it with only 4096
	// bytes left, fewer than a picture needs, so the end of the buffer has to be checked as well
	// as its start.
	for (uint64_t address :
	     {uint64_t{zercam::test::kRmemBase} - 4096,
	      uint64_t{zercam::test::kRmemBase} + zercam::test::kRmemSize - 4096}) {
		buffer.m.userptr = static_cast<unsigned long>(address);
		EXPECT_EQ(plat::dev_ioctl(fd, VIDIOC_QBUF, &buffer), -1);
		EXPECT_EQ(errno, EFAULT);
	}
}

TEST_F(CaptureTest, StreamOffAndCloseReturnEveryBuffer)
{
	int fd = start_capture(0, {}, 3);
	ASSERT_GE(fd, 0);
	// With three buffers, two frames and one dequeue, buffer 0 is held by the client, 1 is ready
	// and 2 is still queued: one in each state when the stream goes off.
	ASSERT_EQ(soc().step(2), 2);
	VideoBuffer buffer;
	ASSERT_EQ(dequeue(fd, buffer), 0);
	ASSERT_EQ(stream(fd, false), 0);
	EXPECT_EQ(dequeue(fd, buffer), EINVAL);
	// Ready, queued and held buffers are all the client's again.
	for (uint32_t i = 0; i < 3; i++)
		EXPECT_EQ(queue(fd, i), 0) << i;
	// All three are queued again here, so the close below has to give back buffers of a running
	// stream.
	ASSERT_EQ(stream(fd, true), 0);
	ASSERT_EQ(close_fd(fd), 0);
	EXPECT_EQ(soc().channel_stats(0).held, 0);
	EXPECT_EQ(soc().channel_stats(0).descriptors, 0);
	// A new client starts from nothing: the format may change again.
	fd = open_channel(0);
	// Buffers left over from the first client would make this EBUSY.
	EXPECT_EQ(set_format(fd, {kFourccNv12, 320, 240}), 0);
}

TEST_F(CaptureTest, AFrameWithNoQueuedBufferIsACountedDrop)
{
	int fd = start_capture(0, {}, 1);
	ASSERT_GE(fd, 0);
	// Frame 0 takes the only buffer, and frames 1 and 2 find none queued. step() counts the
	// dropped frames too, so it still returns 3.
	ASSERT_EQ(soc().step(3), 3);
	VideoBuffer buffer;
	ASSERT_EQ(dequeue(fd, buffer), 0);
	EXPECT_EQ(buffer.sequence, 0u);
	auto stats = soc().channel_stats(0);
	EXPECT_EQ(stats.produced, 1u);
	EXPECT_EQ(stats.dropped, 2u);
	// The buffer just dequeued is with the client until it is queued again.
	EXPECT_EQ(stats.held, 1);
}

TEST_F(CaptureTest, TheProcCounterCountsFramesAndStandsStillInAStall)
{
	int fd = start_capture(0, {}, 2);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(soc().step(2), 2);
	EXPECT_EQ(root_.read_file(plat::sim::kFrameCounterPath), "2\n");
	soc().set_stalled(true);
	EXPECT_EQ(soc().step(3), 0);
	EXPECT_EQ(root_.read_file(plat::sim::kFrameCounterPath), "2\n");
	soc().set_stalled(false);
	VideoBuffer buffer;
	// Both buffers were filled before the stall. One has to go back, or the next frame would be
	// dropped and the counter check would not show that capture had resumed.
	ASSERT_EQ(dequeue(fd, buffer), 0);
	ASSERT_EQ(queue(fd, buffer.index), 0);
	ASSERT_EQ(soc().step(1), 1);
	EXPECT_EQ(root_.read_file(plat::sim::kFrameCounterPath), "3\n");
	// Time went on through the stall: frame 2 is four periods after frame 1.
	VideoBuffer second, third;
	ASSERT_EQ(dequeue(fd, second), 0);
	ASSERT_EQ(dequeue(fd, third), 0);
	// The three stalled periods use up time but no sequence numbers.
	EXPECT_EQ(third.sequence, 2u);
	EXPECT_EQ(stamp_us(third) - stamp_us(second), 4 * 40000);
}

TEST_F(CaptureTest, ShortGrantIsTheDriversCount)
{
	soc().set_max_buffers(0, 2);
	int fd = open_channel(0);
	ASSERT_EQ(set_format(fd, {}), 0);
	uint32_t granted = 0;
	ASSERT_EQ(request_buffers(fd, 5, &granted), 0);
	// Asking for more than the driver has is no error, so a client must go by the count it gets
	// back, here 2 of 5.
	EXPECT_EQ(granted, 2u);
}

TEST_F(CaptureTest, NoFrameBeforeTheSensorStreamsWithLinks)
{
	soc().gate_capture_on_sensor(true);
	int fd = start_capture(0, {}, 2);
	ASSERT_GE(fd, 0);
	// Steps before the sensor streams make no frame and use no sequence number, so the first frame
	// afterwards is number 0.
	EXPECT_EQ(soc().step(2), 0);
	VideoBuffer buffer;
	EXPECT_EQ(dequeue(fd, buffer), EAGAIN);
	start_sensor();
	ASSERT_EQ(soc().step(1), 1);
	ASSERT_EQ(dequeue(fd, buffer), 0);
	EXPECT_EQ(buffer.sequence, 0u);
}

TEST_F(CaptureTest, OneAnnouncementPerFrame)
{
	int fd = start_capture(0, {}, 3);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(soc().step(2), 2);
	int32_t ready = 0;
	// Each successful wait uses up one announcement but reports all frames ready to dequeue.
	// Nothing is dequeued in between, so both waits say 2.
	ASSERT_EQ(ready_count(fd, &ready), 0);
	EXPECT_EQ(ready, 2);
	ASSERT_EQ(ready_count(fd, &ready), 0);
	EXPECT_EQ(ready, 2);
	// Both frames were announced: the next wait ends at its bound.
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(ready_count(fd, &ready), ETIMEDOUT);
	EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
	// A frame dequeued before its announcement takes the announcement with it.
	ASSERT_EQ(soc().step(1), 1);
	VideoBuffer buffer;
	// Takes the two frames announced earlier and the new one, whose announcement nobody has waited
	// for.
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(dequeue(fd, buffer), 0);
	EXPECT_EQ(ready_count(fd, &ready), ETIMEDOUT);
	// Only the two waits that succeeded count, not the announcement that went with its frame.
	EXPECT_EQ(soc().channel_stats(0).announcements, 2u);
}

TEST_F(CaptureTest, StreamOffAndCloseWakeAWaiterAtOnce)
{
	for (bool by_close : {false, true}) {
		int fd = start_capture(0, {}, 2);
		ASSERT_GE(fd, 0);
		int err = 0;
		std::thread waiter([&] { err = ready_count(fd); });
		// Without this the stream could end before the other thread is waiting, and the test would
		// not exercise a wake-up.
		ASSERT_TRUE(soc().wait_ready_waiters(0, 1, 5s));
		if (by_close)
			ASSERT_EQ(close_fd(fd), 0);
		else
			ASSERT_EQ(stream(fd, false), 0);
		// err is a plain int written by the waiter, so it may be read only after the join.
		waiter.join();
		// Woken, not timed out.
		EXPECT_EQ(err, ECANCELED) << by_close;
		if (!by_close)
			close_fd(fd);
	}
}

TEST_F(CaptureTest, PoisonNeverReachesADequeuedFrame)
{
	// Must come before the buffers are queued, because queuing is what fills them with the poison
	// byte.
	soc().set_poison(true);
	int fd = start_capture(0, {}, 2);
	ASSERT_GE(fd, 0);
	uint64_t size = plat::sim::capture_size_image(soc().channel_geometry(0));
	// Buffer 1 is queued and not yet captured into, so each of its bytes must still be 0xDB.
	auto queued = read_buffer(1, size);
	EXPECT_EQ(std::count(queued.begin(), queued.end(), 0xDB), long(size));
	for (uint32_t k = 0; k < 4; k++) {
		ASSERT_EQ(soc().step(1), 1);
		VideoBuffer buffer;
		ASSERT_EQ(dequeue(fd, buffer), 0);
		EXPECT_EQ(first_difference(read_buffer(buffer.index, size), expected(0, k)), -1);
		ASSERT_EQ(queue(fd, buffer.index), 0);
	}
}

TEST_F(CaptureTest, AHeldBufferIsNeverWritten)
{
	int fd = start_capture(0, {}, 3);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(soc().step(1), 1);
	VideoBuffer held;
	ASSERT_EQ(dequeue(fd, held), 0);
	// A pattern the client writes into the buffer it holds. Four more frames go round the other
	// two buffers, and any write to the held one within these 4096 bytes would show.
	std::vector<uint8_t> canary(4096, 0x3C);
	write_buffer(held.index, canary);
	for (int k = 0; k < 4; k++) {
		ASSERT_EQ(soc().step(1), 1);
		VideoBuffer buffer;
		ASSERT_EQ(dequeue(fd, buffer), 0);
		ASSERT_NE(buffer.index, held.index);
		ASSERT_EQ(queue(fd, buffer.index), 0);
	}
	EXPECT_EQ(read_buffer(held.index, canary.size()), canary);
}

TEST_F(CaptureTest, StatusWordKnobReachesTheClient)
{
	// The first argument ends up in the low half of the word and the second in the high half: 2
	// and 0x1234 give 0x12340002.
	soc().set_status_word(1, status_word(2, 0x1234));
	int fd = start_capture(1, {}, 1);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(soc().step(1), 1);
	VideoBuffer buffer;
	ASSERT_EQ(dequeue(fd, buffer), 0);
	EXPECT_EQ(buffer.reserved, 0x12340002u);
}

} // namespace

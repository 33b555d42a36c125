// Low-latency (mode 1) frames: channel 0's line counter, read through "/dev/mem" as the pipeline
// reads it, says how many rows are there while the frame is already dequeueable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <atomic>

#include "platform/device.h"
#include "tests/platform/video/video_rig.h"

namespace {

using namespace plat::video;
using plat::sim::ClockMode;
using zercam::test::first_difference;
using zercam::test::FormatRequest;

// A frame is advanced a few rows at a time with step_rows(), and after each advance the mapped
// counter register is compared with the rows really present in the buffer. The counter holds the
// row count in its upper 16 bits, keeps its last value between frames, and changes to a stopped
// value at stream off. SetUp configures low latency and poisoned buffers before any capture
// starts, then maps the register's page; TearDown undoes the mapping before the rig goes away.
class LowLatencyTest : public zercam::test::VideoRig {
protected:
	void SetUp() override
	{
		make(ClockMode::stepped, 320, 240);
		soc().gate_capture_on_sensor(false);
		soc().set_low_latency(0, true);
		soc().set_poison(true);
		mem_fd_ = plat::dev_open("/dev/mem", O_RDWR | O_SYNC);
		ASSERT_GE(mem_fd_, 0);
		// mmap takes only page-aligned offsets, so the register address is rounded down to 4096
		// here and counter() adds the low 12 bits back.
		page_ = plat::dev_mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, mem_fd_,
		                       plat::sim::kLineCounterReg & ~0xfffu);
		ASSERT_NE(page_, MAP_FAILED);
	}
	void TearDown() override
	{
		plat::dev_munmap(page_, 4096);
		plat::dev_close(mem_fd_);
		VideoRig::TearDown();
	}

	uint32_t counter() const
	{
		auto *reg = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(page_) +
		                                         (plat::sim::kLineCounterReg & 0xfff));
		// The acquire load keeps later reads of the picture from moving ahead of the counter read.
		return std::atomic_ref<uint32_t>(*reg).load(std::memory_order_acquire);
	}

	int mem_fd_ = -1;
	void *page_ = MAP_FAILED;
};

TEST_F(LowLatencyTest, CounterRisesByBandsThenStopsAfterStreamOff)
{
	int fd = start_capture(0, {kFourccNv12, 320, 240}, 2);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(soc().step_rows(0), 0);
	EXPECT_EQ(counter(), 0u);
	// Dequeueable and announced before any row is written.
	int32_t ready = 0;
	ASSERT_EQ(ready_count(fd, &ready), 0);
	VideoBuffer buffer;
	ASSERT_EQ(dequeue(fd, buffer), 0);
	EXPECT_EQ(buffer.reserved, status_word(1, 0));
	auto oracle = expected(0, buffer.sequence);
	for (int rows = 16; rows <= 240; rows += 16) {
		ASSERT_EQ(soc().step_rows(16), rows);
		// After the first band this is 16 << 16, or 1048576; fifteen bands make up the 240 rows.
		EXPECT_EQ(counter(), uint32_t(rows) << 16);
		auto picture = read_buffer(buffer.index, oracle.size());
		// The rows written so far are the frame's; the next row is still poison.
		long first = first_difference(picture, oracle);
		// A luma row is 320 bytes, so with 16 rows written the first difference is at byte 5120,
		// the start of row 16.
		if (rows < 240)
			EXPECT_EQ(first, long(rows) * 320) << rows;
		else
			EXPECT_EQ(first, -1);
	}
	// The counter holds the height until the next frame starts.
	ASSERT_EQ(queue(fd, buffer.index), 0);
	EXPECT_EQ(counter(), 240u << 16);
	ASSERT_EQ(soc().step(1), 1);
	EXPECT_EQ(counter(), 240u << 16);
	ASSERT_EQ(stream(fd, false), 0);
	EXPECT_EQ(counter(), plat::sim::kLineCounterStopped);
}

TEST_F(LowLatencyTest, OtherChannelsHaveNoCounterToWrite)
{
	soc().set_low_latency(1, true);
	int fd = start_capture(1, {kFourccNv12, 160, 120}, 1);
	ASSERT_GE(fd, 0);
	// Only channel 0 drives the register, so a whole frame on channel 1 must leave this value
	// alone.
	uint32_t before = counter();
	ASSERT_EQ(soc().step(1), 1);
	VideoBuffer buffer;
	ASSERT_EQ(dequeue(fd, buffer), 0);
	EXPECT_EQ(buffer.reserved, status_word(1, 0));
	EXPECT_EQ(first_difference(read_buffer(buffer.index, buffer.bytesused),
	                           expected(1, buffer.sequence)),
	          -1);
	EXPECT_EQ(counter(), before);
}

TEST_F(LowLatencyTest, AProducerStoppedMidFrameLeavesTheCounterThere)
{
	soc().halt_mid_frame(48);
	int fd = start_capture(0, {kFourccNv12, 320, 240}, 2);
	ASSERT_GE(fd, 0);
	// Three steps are asked for but just one frame is begun: the producer halts after its 48th
	// row. That frame can still be dequeued, and no second one follows.
	ASSERT_EQ(soc().step(3), 1);
	EXPECT_EQ(counter(), 48u << 16);
	VideoBuffer buffer;
	ASSERT_EQ(dequeue(fd, buffer), 0);
	EXPECT_EQ(dequeue(fd, buffer), EAGAIN);
	ASSERT_EQ(stream(fd, false), 0);
	EXPECT_EQ(counter(), plat::sim::kLineCounterStopped);
}

} // namespace

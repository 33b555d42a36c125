// The paced clock: frames on absolute deadlines stamped exactly, rate changes going on from the
// last stamp, and stream stops and closes racing the producer and the readers.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <thread>

#include "tests/platform/video/video_rig.h"

namespace {

using namespace plat::video;
using namespace std::chrono_literals;
using plat::sim::ClockMode;

int64_t paced_stamp_us(const VideoBuffer &buffer)
{
	return int64_t{buffer.timestamp.tv_sec} * 1000000 + buffer.timestamp.tv_usec;
}

int64_t raw_now_us()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC_RAW, &now);
	return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

class PacedTest : public zercam::test::VideoRig {
protected:
	void SetUp() override
	{
		make(ClockMode::paced, 320, 240);
		soc().gate_capture_on_sensor(false);
	}

	// Dequeues and re-queues COUNT frames; stamps and the raw clock at each dequeue.
	void take_frames(int fd, int count, std::vector<int64_t> &stamps,
	                 std::vector<int64_t> &seen)
	{
		auto give_up = std::chrono::steady_clock::now() + 30s;
		while (int(stamps.size()) < count && std::chrono::steady_clock::now() < give_up) {
			VideoBuffer buffer;
			int err = dequeue(fd, buffer);
			if (err == EAGAIN)
				continue;
			ASSERT_EQ(err, 0);
			seen.push_back(raw_now_us());
			stamps.push_back(paced_stamp_us(buffer));
			ASSERT_EQ(queue(fd, buffer.index), 0);
		}
		ASSERT_EQ(int(stamps.size()), count);
	}
};

TEST_F(PacedTest, FifteenPerSecondOnAbsoluteDeadlines)
{
	ASSERT_EQ(tune(kTuningSet, kTuneSensorFps, 15 << 16 | 1), 0);
	int64_t before = raw_now_us();
	int fd = start_capture(0, {}, 4);
	ASSERT_GE(fd, 0);
	std::vector<int64_t> stamps, seen;
	take_frames(fd, 16, stamps, seen);
	int64_t t0 = stamps[0];
	EXPECT_GE(t0, before);
	for (size_t k = 0; k < stamps.size(); k++) {
		EXPECT_EQ(stamps[k], t0 + std::llround(double(k) * 1e6 / 15)) << k;
		// Never early: a frame is there no sooner than its stamp.
		EXPECT_GE(seen[k], stamps[k]) << k;
	}
	// Fifteen periods took at least fifteen periods less 5%, and (with every CPU busy) not
	// wildly more.
	EXPECT_GE(seen.back() - t0, std::llround(15 * 1e6 / 15 * 0.95));
	EXPECT_LT(seen.back() - t0, 10000000);
	EXPECT_EQ(soc().channel_stats(0).dropped, 0u);
}

TEST_F(PacedTest, ARateSwitchGoesOnFromTheLastStamp)
{
	int fd = start_capture(0, {}, 4);
	ASSERT_GE(fd, 0);
	std::vector<int64_t> stamps, seen;
	take_frames(fd, 3, stamps, seen);
	ASSERT_EQ(tune(kTuningSet, kTuneSensorFps, 15 << 16 | 1), 0);
	take_frames(fd, 8, stamps, seen);
	// Steps of 40 ms until the switch, then the 15/1 times counted from the last 25/1 stamp.
	size_t k = 1;
	while (k < stamps.size() && stamps[k] - stamps[k - 1] == 40000)
		k++;
	ASSERT_LT(k, stamps.size());
	EXPECT_GE(k, 3u);
	int64_t from = stamps[k - 1];
	for (size_t j = k; j < stamps.size(); j++)
		EXPECT_EQ(stamps[j], from + std::llround(double(j - k + 1) * 1e6 / 15)) << j;
}

TEST_F(PacedTest, StreamStopsAndClosesRaceTheReaders)
{
	ASSERT_EQ(tune(kTuningSet, kTuneSensorFps, 200 << 16 | 1), 0);
	int fds[2];
	for (int channel = 0; channel < 2; channel++) {
		fds[channel] = start_capture(channel, {kFourccNv12, 160, 120}, 3);
		ASSERT_GE(fds[channel], 0);
	}
	std::atomic<bool> running{true};
	std::vector<std::thread> readers;
	for (int fd : fds)
		readers.emplace_back([&, fd] {
			while (running) {
				if (ready_count(fd) != 0)
					continue;
				VideoBuffer buffer;
				if (dequeue(fd, buffer) == 0)
					queue(fd, buffer.index);
			}
		});
	for (int cycle = 0; cycle < 10; cycle++) {
		uint64_t done = soc().channel_stats(0).dqbufs;
		ASSERT_TRUE(soc().wait_dequeued(0, done + 2, 10s)) << cycle;
		ASSERT_EQ(stream(fds[0], false), 0);
		for (uint32_t i = 0; i < 3; i++)
			queue(fds[0], i);
		ASSERT_EQ(stream(fds[0], true), 0);
	}
	running = false;
	for (auto &reader : readers)
		reader.join();
	EXPECT_TRUE(soc().producer_running());
	for (int fd : fds)
		ASSERT_EQ(close_fd(fd), 0);
	// The producer was joined by the last close.
	EXPECT_FALSE(soc().producer_running());
	for (int channel = 0; channel < 2; channel++) {
		auto stats = soc().channel_stats(channel);
		EXPECT_EQ(stats.descriptors, 0);
		EXPECT_EQ(stats.held, 0);
	}
}

} // namespace

namespace {

class FreeClockTest : public zercam::test::VideoRig {
protected:
	void SetUp() override
	{
		make(ClockMode::free, 320, 240);
		soc().gate_capture_on_sensor(false);
	}
};

// Free running: a frame as soon as a buffer is back, never a drop, the content drawn once and only
// the barcode redrawn, the stamps still a period apart.
TEST_F(FreeClockTest, MakesAFramePerReturnedBuffer)
{
	int fd = start_capture(0, {kFourccNv12, 320, 240}, 2);
	ASSERT_GE(fd, 0);
	std::vector<uint8_t> first;
	for (uint32_t k = 0; k < 6; k++) {
		VideoBuffer buffer;
		int err;
		while ((err = dequeue(fd, buffer)) == EAGAIN)
			;
		ASSERT_EQ(err, 0);
		EXPECT_EQ(buffer.sequence, k);
		auto picture = read_buffer(buffer.index, buffer.bytesused);
		auto band = expected(0, k);
		// The barcode rows are frame K's; below them the picture is frame 0's.
		EXPECT_TRUE(std::equal(band.begin(), band.begin() + 128 * 320, picture.begin()))
		        << k;
		if (k == 0)
			first = picture;
		EXPECT_TRUE(std::equal(first.begin() + 128 * 320, first.begin() + 240 * 320,
		                       picture.begin() + 128 * 320))
		        << k;
		ASSERT_EQ(queue(fd, buffer.index), 0);
	}
	EXPECT_EQ(soc().channel_stats(0).dropped, 0u);
	ASSERT_EQ(close_fd(fd), 0);
	EXPECT_FALSE(soc().producer_running());
}

} // namespace

/*
 * Plays PCM through the simulated sound device and checks timing, buffering, errors and the files
 * it leaves. The fixture registers one SoundDevice behind "/dev/dsp" and reaches it as a program
 * would, through the device layer, while looking at its state directly. Timing tests use a virtual
 * clock that moves only when the test advances it, so a write that needs room must wait in another
 * thread. The stream is 16000 Hz, mono and 16 bits, which makes 32 bytes a millisecond and gives
 * the 2560-byte buffer 80 ms.
 */
#include "platform/sim/sound_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <vector>

#include "platform/device.h"
#include "platform/sound_requests.h"
#include "tests/support/mips_ioctl.h"
#include "tests/support/pcm_frame.h"
#include "tests/support/temp_root.h"

namespace {

using namespace std::chrono_literals;
using namespace plat::sound;
using plat::sim::SoundDevice;
using Clock = std::chrono::steady_clock;
using testing::Contains;

// A request number includes the size of its argument, and a struct with a pointer in it is larger
// on a 64-bit host than on the 32-bit camera. The target size is therefore given for each row:
// 0x40085069 carries size 8, type 0x50 and number 0x69.
struct RequestCase {
	const char *name;
	unsigned long host;
	uint32_t target_size;
	uint32_t camera;
};

TEST(SoundRequests, EncodeToTheCameraNumbers)
{
	const RequestCase cases[] = {
	        {"rate", SNDCTL_DSP_SPEED, 4, 0xc0045002},
	        {"channels", SNDCTL_DSP_CHANNELS, 4, 0xc0045006},
	        {"format", SNDCTL_DSP_SETFMT, 4, 0xc0045005},
	        {"enable", SNDCTL_EXT_ENABLE_STREAM, 4, 0x40045066},
	        {"disable", SNDCTL_EXT_DISABLE_STREAM, 4, 0x40045067},
	        {"flush", SNDCTL_EXT_FLUSH_STREAM, 4, 0x4004506a},
	        {"sync", SNDCTL_EXT_SYNC_STREAM, 4, 0x4004506b},
	        {"gain", SNDCTL_EXT_SET_PLAY_GAIN, 4, 0x4004505a},
	        {"write", SNDCTL_EXT_PCM_WRITE, 8, 0x40085069},
	};
	for (const auto &c : cases)
		EXPECT_EQ(zercam::test::mips_request(c.host, c.target_size), c.camera) << c.name;
}

class SoundDeviceTest : public testing::Test {
protected:
	void SetUp() override { plat::register_device("/dev/dsp", dsp_); }
	void TearDown() override
	{
		// A test that closes the stream itself sets fd_ back to -1, so that it is not closed
		// twice.
		if (fd_ >= 0)
			plat::dev_close(fd_);
		plat::unregister_device("/dev/dsp");
	}

	// Opens a 16000-Hz mono stream and enables it.
	void open_stream()
	{
		fd_ = plat::dev_open("/dev/dsp", O_WRONLY | O_CLOEXEC);
		ASSERT_GE(fd_, 0);
		int rate = 16000, channels = 1, format = kFormatS16Le;
		ASSERT_EQ(plat::dev_ioctl(fd_, SNDCTL_DSP_SPEED, &rate), 0);
		ASSERT_EQ(plat::dev_ioctl(fd_, SNDCTL_DSP_CHANNELS, &channels), 0);
		ASSERT_EQ(plat::dev_ioctl(fd_, SNDCTL_DSP_SETFMT, &format), 0);
		// The enable request takes its argument by value, while the three settings before it pass
		// a pointer.
		ASSERT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_ENABLE_STREAM, uintptr_t{1}), 0);
	}

	int write(const std::vector<uint8_t> &bytes, int32_t *count = nullptr)
	{
		PcmWrite request{bytes.data(), static_cast<int32_t>(bytes.size())};
		int result = plat::dev_ioctl(fd_, SNDCTL_EXT_PCM_WRITE, &request);
		// The count goes in as the bytes offered and comes back as the bytes taken, also when the
		// request fails. A short write can still return 0, so callers have to look at both.
		if (count)
			*count = request.count;
		return result;
	}

	static std::vector<uint8_t> bytes(size_t count, int first = 0)
	{
		// COUNT is in bytes and a sample takes two, so it should be even.
		return zercam::test::pcm_bytes(zercam::test::pcm_frame(count / 2, first));
	}

	// Plays WRITES on the virtual clock from a writer thread, moving the clock a STEP whenever
	// the writer waits for room; the clock time the writes took.
	std::chrono::nanoseconds
	write_on_virtual_clock(const std::vector<std::vector<uint8_t>> &writes,
	                       std::chrono::milliseconds step = 10ms)
	{
		size_t total = 0;
		for (const auto &w : writes)
			total += w.size();
		// On the virtual clock a blocked write waits for somebody to advance time. Written from
		// this thread, it would wait for itself.
		auto writer = std::async(std::launch::async, [&] {
			for (const auto &w : writes) {
				int32_t count = 0;
				if (write(w, &count) != 0 ||
				    count != static_cast<int32_t>(w.size()))
					return false;
			}
			return true;
		});
		// Reading the clock after the writer has started loses nothing, since only the loop below
		// moves it.
		auto start = dsp_->now();
		// Once the device has every byte, the last write returns without the clock.
		while (dsp_->wait_write_waiting(10s, total) && dsp_->received() < total)
			dsp_->advance_clock(step);
		EXPECT_TRUE(writer.get());
		return dsp_->now() - start;
	}

	std::shared_ptr<SoundDevice> dsp_ = std::make_shared<SoundDevice>();
	int fd_ = -1;
};

TEST_F(SoundDeviceTest, PlaysWritesAtTheStreamRateThroughABoundedBuffer)
{
	dsp_->use_virtual_clock();
	open_stream();
	std::vector<std::vector<uint8_t>> periods;
	std::vector<uint8_t> all;
	for (int i = 0; i < 10; i++) {
		// 1280 bytes are 640 samples, or 40 ms.
		periods.push_back(bytes(1280, i * 4480));
		all.insert(all.end(), periods.back().begin(), periods.back().end());
	}
	// 400 ms of audio, of which the 80-ms buffer still holds the last part when the writes end.
	EXPECT_EQ(write_on_virtual_clock(periods), 320ms);
	// Of 12800 bytes, the 2560 in the buffer are not played yet: 10240 bytes at 32 a millisecond
	// are the 320 ms above.
	EXPECT_EQ(dsp_->played_size(), all.size() - 2560);
	// Just long enough to empty the buffer. No write comes after it, so running dry is not counted
	// as an underrun.
	dsp_->advance_clock(80ms);
	EXPECT_EQ(dsp_->played(), all);
	EXPECT_EQ(dsp_->underruns(), 0);
}

TEST_F(SoundDeviceTest, AWriteTakesWhatFitsAtOnceAndWaitsOnlyForTheRest)
{
	dsp_->use_virtual_clock();
	open_stream();
	ASSERT_EQ(write(bytes(2000)), 0);
	// 2560 bytes fit; the second write puts 560 in at once and waits for room for 1440.
	auto second = std::async(std::launch::async, [&] { return write(bytes(2000, 7000)); });
	ASSERT_TRUE(dsp_->wait_write_waiting(10s));
	// Room for 1440 bytes at 32 a millisecond takes exactly 45 ms.
	dsp_->advance_clock(45ms);
	EXPECT_EQ(dsp_->played_size(), 1440u);
	ASSERT_EQ(second.get(), 0);
	// The event log shows one full write, although the bytes went in as two parts.
	EXPECT_THAT(dsp_->event_texts(), Contains("write 2000 took 2000"));
	dsp_->advance_clock(80ms);
	auto expected = bytes(2000);
	auto rest = bytes(2000, 7000);
	expected.insert(expected.end(), rest.begin(), rest.end());
	EXPECT_EQ(dsp_->played(), expected);
	EXPECT_EQ(dsp_->underruns(), 0);
}

TEST_F(SoundDeviceTest, TimeScalePlaysFasterThanTheClock)
{
	dsp_->set_time_scale(10);
	dsp_->use_virtual_clock();
	open_stream();
	// 25 periods of 40 ms last 1000 ms, or 100 ms at this scale, and the full buffer is worth 8
	// ms. The clock moves by 1 ms because steps of 10 would jump over the expected 92.
	std::vector<std::vector<uint8_t>> periods(25, bytes(1280));
	// One second of audio at ten times the speed; the last 80 ms of it are still buffered.
	EXPECT_EQ(write_on_virtual_clock(periods, 1ms), 100ms - 8ms);
	dsp_->advance_clock(8ms);
	EXPECT_EQ(dsp_->played_size(), 25u * 1280);
}

TEST_F(SoundDeviceTest, CountsAGapBetweenWritesAsAnUnderrunButNotAfterASync)
{
	dsp_->use_virtual_clock();
	open_stream();
	ASSERT_EQ(write(bytes(1280)), 0);
	// The 1280 bytes last 40 ms, so the device has nothing to play for the other 60.
	dsp_->advance_clock(100ms);
	ASSERT_EQ(write(bytes(1280)), 0);
	EXPECT_EQ(dsp_->underruns(), 1);
	EXPECT_THAT(dsp_->event_texts(), Contains("underrun"));
	// Plays the second write to its end first, so that the sync finds an empty buffer and need not
	// wait for a clock that only this thread moves.
	dsp_->advance_clock(40ms);
	ASSERT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_SYNC_STREAM, uintptr_t{0}), 0);
	EXPECT_EQ(dsp_->played_size(), 2560u);
	// The same gap as before, but the sync marked the end of the sound, so the count stays at 1.
	dsp_->advance_clock(100ms);
	ASSERT_EQ(write(bytes(1280)), 0);
	EXPECT_EQ(dsp_->underruns(), 1);
}

TEST_F(SoundDeviceTest, BehavesLikeADriverOnBadRequests)
{
	open_stream();
	errno = 0;
	EXPECT_EQ(plat::dev_open("/dev/dsp", O_WRONLY), -1);
	EXPECT_EQ(errno, EBUSY);
	// The refused second open must leave the first stream as it was.
	EXPECT_TRUE(dsp_->stream_enabled());

	PcmWrite no_data{nullptr, 64};
	EXPECT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_PCM_WRITE, &no_data), -1);
	EXPECT_EQ(errno, EFAULT);
	auto data = bytes(64);
	PcmWrite negative{data.data(), -2};
	EXPECT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_PCM_WRITE, &negative), -1);
	EXPECT_EQ(errno, EINVAL);
	// A null pointer is an error only when there are bytes to fetch from it.
	PcmWrite empty{nullptr, 0};
	EXPECT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_PCM_WRITE, &empty), 0);
	EXPECT_EQ(empty.count, 0);
	// None of the three requests may have put a byte into the buffer.
	EXPECT_EQ(dsp_->played_size() + dsp_->dropped_bytes(), 0u);
}

TEST_F(SoundDeviceTest, TakesTheRatesTheDriverPlaysAndRefusesOthers)
{
	open_stream();
	const struct {
		int rate;
		int result;
	} cases[] = {{8000, 0},   {16000, 0},  {32000, 0}, {44100, 0}, {48000, 0},
	             {22050, -1}, {11025, -1}, {0, -1},    {-8000, -1}};
	for (const auto &c : cases) {
		int rate = c.rate;
		errno = 0;
		EXPECT_EQ(plat::dev_ioctl(fd_, SNDCTL_DSP_SPEED, &rate), c.result) << c.rate;
		if (c.result == 0) {
			// The request writes back the rate in use, so an equal value shows that it was not
			// rounded to another one.
			EXPECT_EQ(rate, c.rate);
			EXPECT_EQ(dsp_->rate(), c.rate);
		} else {
			EXPECT_EQ(errno, EINVAL) << c.rate;
		}
	}
}

TEST_F(SoundDeviceTest, FlushAndDisableDropWhatTheBufferHolds)
{
	open_stream();
	ASSERT_EQ(write(bytes(2560)), 0);
	ASSERT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_FLUSH_STREAM, uintptr_t{0}), 0);
	size_t played = dsp_->played_size();
	// The real clock runs here, so some bytes may have played before the flush. Only the sum is
	// fixed: each byte was either played or dropped.
	EXPECT_EQ(dsp_->dropped_bytes() + played, 2560u);
	EXPECT_GT(dsp_->dropped_bytes(), 0u);
	ASSERT_EQ(write(bytes(1280)), 0);
	ASSERT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_DISABLE_STREAM, uintptr_t{1}), 0);
	// The totals run on across the flush: 2560 and 1280 make 3840.
	EXPECT_EQ(dsp_->dropped_bytes() + dsp_->played_size(), 3840u);
	int32_t count = 99;
	errno = 0;
	EXPECT_EQ(write(bytes(1280), &count), -1);
	EXPECT_EQ(errno, EIO);
	// The 1280 bytes offered come back as 0, so the caller knows that nothing was taken.
	EXPECT_EQ(count, 0);
}

TEST_F(SoundDeviceTest, InjectedFaultsReachTheCaller)
{
	dsp_->fail_open(ENODEV);
	errno = 0;
	EXPECT_EQ(plat::dev_open("/dev/dsp", O_WRONLY), -1);
	EXPECT_EQ(errno, ENODEV);
	// The fault stands until it is set to 0, and open_stream below needs a working open.
	dsp_->fail_open(0);

	dsp_->fail_request(SNDCTL_EXT_SET_PLAY_GAIN, EPERM);
	open_stream();
	int gain = 20;
	EXPECT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_SET_PLAY_GAIN, &gain), -1);
	EXPECT_EQ(errno, EPERM);
	dsp_->fail_request(SNDCTL_EXT_SET_PLAY_GAIN, 0);
	// With the fault removed, this error is the device's own: 31 is the highest gain it accepts.
	gain = 32;
	EXPECT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_SET_PLAY_GAIN, &gain), -1);
	EXPECT_EQ(errno, EINVAL);
	gain = 31;
	EXPECT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_SET_PLAY_GAIN, &gain), 0);
	EXPECT_EQ(dsp_->gain(), 31);

	// The count and the result are injected separately. A write can succeed after 300 of 1280
	// bytes, after none, or with a count of -1 passed on unchanged, and the last row fails only
	// after it has stalled for 50 ms.
	const struct {
		plat::sim::DeviceFaults::PartialWrite fault;
		int result;
		int32_t count;
	} writes[] = {
	        {{300, 0, 0ms}, 0, 300},
	        {{0, 0, 0ms}, 0, 0},
	        {{-1, 0, 0ms}, 0, -1},
	        {{0, EIO, 50ms}, -1, 0},
	};
	for (const auto &w : writes) {
		dsp_->faults().write_partly(w.fault, 1);
		int32_t count = 0;
		auto start = Clock::now();
		EXPECT_EQ(write(bytes(1280), &count), w.result);
		EXPECT_EQ(count, w.count);
		EXPECT_GE(Clock::now() - start, w.fault.stall);
	}
	ASSERT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_SYNC_STREAM, uintptr_t{0}), 0);
	// Only the 300 bytes of the first row entered the buffer.
	EXPECT_EQ(dsp_->played_size(), 300u);
}

TEST_F(SoundDeviceTest, WritesAWaveFileAndEventLogForWholeProgramRuns)
{
	zercam::test::TempRoot root;
	std::string wav = root.host_path("/played.wav");
	std::string log = root.host_path("/dsp.log");
	// Both variables are set before the open and stay set until the close, so the files cover the
	// stream's whole life.
	setenv("ZERCAM_SIM_DSP_WAV", wav.c_str(), 1);
	setenv("ZERCAM_SIM_DSP_LOG", log.c_str(), 1);
	open_stream();
	auto data = bytes(1280);
	ASSERT_EQ(write(data), 0);
	ASSERT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_SYNC_STREAM, uintptr_t{0}), 0);
	// Closed before the files are read, because the log must end with the close event.
	plat::dev_close(fd_);
	fd_ = -1;
	unsetenv("ZERCAM_SIM_DSP_WAV");
	unsetenv("ZERCAM_SIM_DSP_LOG");

	std::ifstream in(wav, std::ios::binary);
	std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
	// A plain PCM wave file has a 44-byte header before its samples.
	ASSERT_EQ(file.size(), 44u + data.size());
	// Reads N bytes as a little-endian number, from the highest byte down: 80 3e 00 00 gives
	// 0x3e80, which is 16000.
	auto le = [&](size_t at, int n) {
		uint32_t value = 0;
		for (int i = n - 1; i >= 0; i--)
			value = value << 8 | file[at + static_cast<size_t>(i)];
		return value;
	};
	EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
	EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
	EXPECT_EQ(le(22, 2), 1u);     // channels
	EXPECT_EQ(le(24, 4), 16000u); // rate
	EXPECT_EQ(le(34, 2), 16u);    // bits
	// The length of the sample data in bytes, without the header.
	EXPECT_EQ(le(40, 4), 1280u);
	EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 44));

	std::ifstream events(log);
	std::string text((std::istreambuf_iterator<char>(events)), {});
	EXPECT_THAT(text, testing::HasSubstr(" rate 16000\n"));
	EXPECT_THAT(text, testing::HasSubstr(" write 1280 took 1280\n"));
	EXPECT_THAT(text, testing::EndsWith(" close\n"));
}

} // namespace

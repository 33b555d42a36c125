#include "platform/sim/sound_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/device.h"
#include "platform/sound_requests.h"
#include "tests/support/mips_ioctl.h"
#include "tests/support/temp_root.h"

namespace {

using namespace std::chrono_literals;
using namespace plat::sound;
using plat::sim::SoundDevice;
using Clock = std::chrono::steady_clock;
using testing::Contains;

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
		ASSERT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_ENABLE_STREAM, uintptr_t{1}), 0);
	}

	int write(const std::vector<uint8_t> &bytes, int32_t *count = nullptr)
	{
		PcmWrite request{bytes.data(), static_cast<int32_t>(bytes.size())};
		int result = plat::dev_ioctl(fd_, SNDCTL_EXT_PCM_WRITE, &request);
		if (count)
			*count = request.count;
		return result;
	}

	static std::vector<uint8_t> bytes(size_t count, int first = 0)
	{
		std::vector<uint8_t> result(count);
		for (size_t i = 0; i < count; i++)
			result[i] = static_cast<uint8_t>(first + static_cast<int>(i) * 13);
		return result;
	}

	std::shared_ptr<SoundDevice> dsp_ = std::make_shared<SoundDevice>();
	int fd_ = -1;
};

TEST_F(SoundDeviceTest, PlaysWritesAtTheStreamRateThroughABoundedBuffer)
{
	open_stream();
	std::vector<uint8_t> all;
	auto start = Clock::now();
	for (int i = 0; i < 10; i++) {
		auto period = bytes(1280, i);
		int32_t count = 0;
		ASSERT_EQ(write(period, &count), 0);
		EXPECT_EQ(count, 1280);
		all.insert(all.end(), period.begin(), period.end());
	}
	// 400 ms of audio, of which at most the 80-ms buffer can still be waiting.
	double seconds = std::chrono::duration<double>(Clock::now() - start).count();
	EXPECT_GT(seconds, 0.25);
	ASSERT_TRUE(dsp_->wait_played(all.size(), 2s));
	EXPECT_EQ(dsp_->played(), all);
	EXPECT_EQ(dsp_->underruns(), 0);
}

TEST_F(SoundDeviceTest, TimeScalePlaysFasterThanRealTime)
{
	dsp_->set_time_scale(10);
	open_stream();
	auto start = Clock::now();
	for (int i = 0; i < 25; i++)
		ASSERT_EQ(write(bytes(1280, i)), 0);
	ASSERT_TRUE(dsp_->wait_played(25 * 1280, 2s));
	// One second of audio at ten times the speed.
	EXPECT_LT(Clock::now() - start, 600ms);
}

TEST_F(SoundDeviceTest, CountsAGapBetweenWritesAsAnUnderrunButNotAfterASync)
{
	open_stream();
	ASSERT_EQ(write(bytes(1280)), 0);
	std::this_thread::sleep_for(100ms);
	ASSERT_EQ(write(bytes(1280)), 0);
	EXPECT_EQ(dsp_->underruns(), 1);
	EXPECT_THAT(dsp_->event_texts(), Contains("underrun"));
	ASSERT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_SYNC_STREAM, uintptr_t{0}), 0);
	EXPECT_EQ(dsp_->played_size(), 2560u);
	std::this_thread::sleep_for(100ms);
	ASSERT_EQ(write(bytes(1280)), 0);
	EXPECT_EQ(dsp_->underruns(), 1);
}

TEST_F(SoundDeviceTest, FlushAndDisableDropWhatTheBufferHolds)
{
	open_stream();
	ASSERT_EQ(write(bytes(2560)), 0);
	ASSERT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_FLUSH_STREAM, uintptr_t{0}), 0);
	size_t played = dsp_->played_size();
	EXPECT_EQ(dsp_->dropped_bytes() + played, 2560u);
	EXPECT_GT(dsp_->dropped_bytes(), 0u);
	ASSERT_EQ(write(bytes(1280)), 0);
	ASSERT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_DISABLE_STREAM, uintptr_t{1}), 0);
	EXPECT_EQ(dsp_->dropped_bytes() + dsp_->played_size(), 3840u);
	int32_t count = 99;
	errno = 0;
	EXPECT_EQ(write(bytes(1280), &count), -1);
	EXPECT_EQ(errno, EIO);
	EXPECT_EQ(count, 0);
}

TEST_F(SoundDeviceTest, InjectedFaultsReachTheCaller)
{
	dsp_->fail_open(ENODEV);
	errno = 0;
	EXPECT_EQ(plat::dev_open("/dev/dsp", O_WRONLY), -1);
	EXPECT_EQ(errno, ENODEV);
	dsp_->fail_open(0);

	dsp_->fail_request(SNDCTL_EXT_SET_PLAY_GAIN, EPERM);
	open_stream();
	int gain = 20;
	EXPECT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_SET_PLAY_GAIN, &gain), -1);
	EXPECT_EQ(errno, EPERM);
	dsp_->fail_request(SNDCTL_EXT_SET_PLAY_GAIN, 0);
	gain = 32;
	EXPECT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_SET_PLAY_GAIN, &gain), -1);
	EXPECT_EQ(errno, EINVAL);
	gain = 31;
	EXPECT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_SET_PLAY_GAIN, &gain), 0);
	EXPECT_EQ(dsp_->gain(), 31);

	const struct {
		SoundDevice::WriteFault fault;
		int result;
		int32_t count;
	} writes[] = {
	        {{300, 0, 0ms}, 0, 300},
	        {{0, 0, 0ms}, 0, 0},
	        {{-1, 0, 0ms}, 0, -1},
	        {{0, EIO, 50ms}, -1, 0},
	};
	for (const auto &w : writes) {
		dsp_->inject_write_fault(w.fault, 1);
		int32_t count = 0;
		auto start = Clock::now();
		EXPECT_EQ(write(bytes(1280), &count), w.result);
		EXPECT_EQ(count, w.count);
		EXPECT_GE(Clock::now() - start, w.fault.delay);
	}
	ASSERT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_SYNC_STREAM, uintptr_t{0}), 0);
	EXPECT_EQ(dsp_->played_size(), 300u);
}

TEST_F(SoundDeviceTest, WritesAWaveFileAndEventLogForWholeProgramRuns)
{
	zercam::test::TempRoot root;
	std::string wav = root.host_path("/played.wav");
	std::string log = root.host_path("/dsp.log");
	setenv("ZERCAM_SIM_DSP_WAV", wav.c_str(), 1);
	setenv("ZERCAM_SIM_DSP_LOG", log.c_str(), 1);
	open_stream();
	auto data = bytes(1280);
	ASSERT_EQ(write(data), 0);
	ASSERT_EQ(plat::dev_ioctl(fd_, SNDCTL_EXT_SYNC_STREAM, uintptr_t{0}), 0);
	plat::dev_close(fd_);
	fd_ = -1;
	unsetenv("ZERCAM_SIM_DSP_WAV");
	unsetenv("ZERCAM_SIM_DSP_LOG");

	std::ifstream in(wav, std::ios::binary);
	std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
	ASSERT_EQ(file.size(), 44u + data.size());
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
	EXPECT_EQ(le(40, 4), 1280u);
	EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 44));

	std::ifstream events(log);
	std::string text((std::istreambuf_iterator<char>(events)), {});
	EXPECT_THAT(text, testing::HasSubstr(" rate 16000\n"));
	EXPECT_THAT(text, testing::HasSubstr(" write 1280 took 1280\n"));
	EXPECT_THAT(text, testing::EndsWith(" close\n"));
}

} // namespace

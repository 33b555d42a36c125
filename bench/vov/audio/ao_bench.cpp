// One second of 16-kHz mono audio through audio output, against baselines doing the same work in
// the same run: the volume scaling against a bare memcpy of the same bytes, and the whole road
// from VOV_AO_SendFrame through the play thread's writes against a bare threaded player (the same
// ring of nodes, the same scaling, one hand-off per period) writing to the same device. The device
// takes every write at once, so that only the players' own work is measured.
#include <benchmark/benchmark.h>

#include <sys/eventfd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/support/baseline.h"
#include "platform/device.h"
#include "platform/sound_requests.h"
#include "platform/stoppable_thread.h"
#include "src/vov/audio/abuf.h"
#include "src/vov/audio/audio_common.h"
#include "src/vov/audio/volume_law.h"
#include "tests/support/pcm_frame.h"
#include "vov_audio.h"

namespace {

constexpr size_t kSecondSamples = 16000;
constexpr size_t kSecondBytes = kSecondSamples * 2;
constexpr size_t kPeriodBytes = 1280; // 40 ms
constexpr size_t kFrameBytes = 640;   // the client library's frames: half a period
constexpr int kVolume = 57;           // -1.5 dB: every sample is scaled

// Takes every write whole and keeps nothing but the count of bytes it took.
class InstantSoundDevice : public plat::SimDevice {
public:
	int open(int) override { return eventfd(0, EFD_CLOEXEC); }
	int ioctl(int, unsigned long request, uintptr_t arg) override
	{
		if (request == plat::sound::SNDCTL_EXT_PCM_WRITE)
			taken += reinterpret_cast<plat::sound::PcmWrite *>(arg)->count;
		return 0;
	}
	std::atomic<uint64_t> taken{0};
};

std::vector<uint8_t> one_second()
{
	return zercam::test::pcm_bytes(zercam::test::pcm_frame(kSecondSamples));
}

void BM_MemcpyOneSecond(benchmark::State &state)
{
	auto source = one_second();
	std::vector<uint8_t> target(kSecondBytes);
	for (auto _ : state) {
		for (size_t at = 0; at < kSecondBytes; at += kPeriodBytes)
			std::memcpy(target.data() + at, source.data() + at, kPeriodBytes);
		benchmark::DoNotOptimize(target.data());
		benchmark::ClobberMemory();
	}
	if (!zercam::bench::require(state, target == source, "memcpy copied wrong bytes"))
		return;
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSecondBytes));
}
BENCHMARK(BM_MemcpyOneSecond);

// Scales one second in periods at GAIN; the check compares every sample with the reference.
void scale_one_second(benchmark::State &state, double gain)
{
	auto source = one_second();
	std::vector<uint8_t> target(kSecondBytes);
	for (auto _ : state) {
		for (size_t at = 0; at < kSecondBytes; at += kPeriodBytes)
			_audio_set_volume(source.data() + at, target.data() + at, kPeriodBytes, 16,
			                  gain);
		benchmark::DoNotOptimize(target.data());
		benchmark::ClobberMemory();
	}
	auto samples = zercam::test::pcm_frame(kSecondSamples);
	bool exact = true;
	for (size_t i = 0; i < samples.size(); i++) {
		int16_t scaled;
		std::memcpy(&scaled, target.data() + 2 * i, 2);
		exact = exact && scaled == vov::audio::scale_sample_reference(samples[i], gain);
	}
	if (!zercam::bench::require(state, exact, "scaled samples differ from the reference"))
		return;
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSecondBytes));
	zercam::bench::compare_to(state, "BM_MemcpyOneSecond");
}

// A gain of the volume law: the integer path.
void BM_VolumeScalingLawGain(benchmark::State &state)
{
	scale_one_second(state, vov::audio::volume_gain(kVolume));
}
BENCHMARK(BM_VolumeScalingLawGain);

// Any other gain: the double-precision path.
void BM_VolumeScalingOtherGain(benchmark::State &state)
{
	scale_one_second(state, 0.7);
}
BENCHMARK(BM_VolumeScalingOtherGain);

// The least a threaded player can do: a ring of period nodes, the sender scales each period into
// a free node and hands it over, the player writes it to the device and gives the node back.
class BarePlayer {
public:
	explicit BarePlayer(int fd)
	        : fd_(fd), ring_(audio_buf_create(20, kPeriodBytes, 0)),
	          gain_(vov::audio::volume_gain(kVolume))
	{
		player_.start("bare-player", [this](plat::StoppableThread &self) { play(self); });
	}
	~BarePlayer()
	{
		{
			std::lock_guard lock(mutex_);
			player_.request_stop();
			filled_.notify_all();
		}
		player_.stop();
		audio_buf_destroy(ring_);
	}

	// Scales one period into a free node and queues it.
	void send_period(const uint8_t *period)
	{
		AudioBufNode *node;
		{
			std::unique_lock lock(mutex_);
			free_.wait(lock,
			           [&] { return (node = audio_buf_get(ring_, AUDIO_BUF_FREE)); });
		}
		_audio_set_volume(period, node->data, kPeriodBytes, 16, gain_);
		std::lock_guard lock(mutex_);
		audio_buf_put(ring_, node, AUDIO_BUF_FILLED);
		filled_.notify_one();
	}

	// Waits until every queued period was written.
	void drain()
	{
		std::unique_lock lock(mutex_);
		free_.wait(lock, [&] { return audio_buf_count(ring_, AUDIO_BUF_FREE) == 20; });
	}

private:
	void play(plat::StoppableThread &self)
	{
		std::unique_lock lock(mutex_);
		for (;;) {
			AudioBufNode *node;
			filled_.wait(lock, [&] {
				return self.stop_requested() ||
				       (node = audio_buf_get(ring_, AUDIO_BUF_FILLED));
			});
			if (self.stop_requested())
				return;
			lock.unlock();
			plat::sound::PcmWrite write{node->data, static_cast<int32_t>(kPeriodBytes)};
			plat::dev_ioctl(fd_, plat::sound::SNDCTL_EXT_PCM_WRITE, &write);
			lock.lock();
			audio_buf_put(ring_, node, AUDIO_BUF_FREE);
			free_.notify_one();
		}
	}

	int fd_;
	AudioBuf *ring_;
	double gain_;
	std::mutex mutex_;
	std::condition_variable filled_;
	std::condition_variable free_;
	plat::StoppableThread player_;
};

void BM_BareThreadedPlayerOneSecond(benchmark::State &state)
{
	auto device = std::make_shared<InstantSoundDevice>();
	plat::register_device("/dev/dsp", device);
	int fd = plat::dev_open("/dev/dsp", O_WRONLY);
	auto source = one_second();
	{
		BarePlayer player(fd);
		for (auto _ : state)
			for (size_t at = 0; at < kSecondBytes; at += kPeriodBytes)
				player.send_period(source.data() + at);
		player.drain();
	}
	plat::dev_close(fd);
	plat::unregister_device("/dev/dsp");
	if (!zercam::bench::require(state, device->taken == state.iterations() * kSecondBytes,
	                            "the device did not get every period"))
		return;
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSecondBytes));
}
BENCHMARK(BM_BareThreadedPlayerOneSecond)->MeasureProcessCPUTime()->UseRealTime();

// Sender and play thread together, in the client library's frames.
void BM_SendAndPlayOneSecond(benchmark::State &state)
{
	auto device = std::make_shared<InstantSoundDevice>();
	plat::register_device("/dev/dsp", device);
	VOVAudioPubAttr attr{16000, 16, 1, 20, 640, 1};
	bool started = VOV_AO_SetPubAttr(0, &attr) == 0 && VOV_AO_Enable(0) == 0 &&
	               VOV_AO_EnableChn(0, 0) == 0 && VOV_AO_CacheSwitch(0, 0, 0) == 0 &&
	               VOV_AO_SetVol(0, 0, kVolume) == 0;
	auto source = one_second();
	if (zercam::bench::require(state, started, "audio output did not start")) {
		for (auto _ : state) {
			bool sent = true;
			for (size_t at = 0; at < kSecondBytes; at += kFrameBytes) {
				VOVAudioPcmFrame frame{};
				frame.virAddr = source.data() + at;
				frame.len = static_cast<int32_t>(kFrameBytes);
				sent = VOV_AO_SendFrame(0, 0, &frame, 0) == 0 && sent;
			}
			if (!zercam::bench::require(state, sent, "VOV_AO_SendFrame failed"))
				break;
		}
	}
	// The flush adds one period of silence once the queue has played.
	bool flushed = VOV_AO_FlushChnBuf(0, 0) == 0;
	VOV_AO_DisableChn(0, 0);
	VOV_AO_Disable(0);
	plat::unregister_device("/dev/dsp");
	if (!zercam::bench::require(state, flushed, "VOV_AO_FlushChnBuf failed") ||
	    !zercam::bench::require(
	            state, device->taken == state.iterations() * kSecondBytes + kPeriodBytes,
	            "the device did not get every period"))
		return;
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSecondBytes));
	zercam::bench::compare_to(state, "BM_BareThreadedPlayerOneSecond/process_time/real_time");
}
BENCHMARK(BM_SendAndPlayOneSecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

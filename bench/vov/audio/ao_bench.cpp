// CPU cost of one second of 16-kHz mono audio through audio output, against a bare memcpy of
// the same bytes: the volume scaling alone, and the whole road from VOV_AO_SendFrame through the
// play thread's write loop to a device that takes every write at once.
#include <benchmark/benchmark.h>

#include <sys/eventfd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/baseline.h"
#include "platform/device.h"
#include "platform/sound_requests.h"
#include "src/vov/audio/audio_common.h"
#include "vov_audio.h"

namespace {

constexpr size_t kSecondBytes = 16000 * 2;
constexpr size_t kFrameBytes = 1280; // 40 ms, one period

// Takes every write whole and keeps nothing, so that only audio output's own work is measured.
class InstantSoundDevice : public plat::SimDevice {
public:
	int open(int) override { return eventfd(0, EFD_CLOEXEC); }
	int ioctl(int, unsigned long, uintptr_t) override { return 0; }
};

std::vector<uint8_t> one_second()
{
	std::vector<uint8_t> bytes(kSecondBytes);
	for (size_t i = 0; i < bytes.size(); i++)
		bytes[i] = static_cast<uint8_t>(i * 31);
	return bytes;
}

void BM_MemcpyOneSecond(benchmark::State &state)
{
	auto source = one_second();
	std::vector<uint8_t> target(kSecondBytes);
	for (auto _ : state) {
		for (size_t at = 0; at < kSecondBytes; at += kFrameBytes)
			std::memcpy(target.data() + at, source.data() + at, kFrameBytes);
		benchmark::DoNotOptimize(target.data());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSecondBytes));
}
BENCHMARK(BM_MemcpyOneSecond);

void BM_VolumeScalingOneSecond(benchmark::State &state)
{
	auto source = one_second();
	std::vector<uint8_t> target(kSecondBytes);
	for (auto _ : state) {
		for (size_t at = 0; at < kSecondBytes; at += kFrameBytes)
			_audio_set_volume(source.data() + at, target.data() + at, kFrameBytes, 16,
			                  0.7);
		benchmark::DoNotOptimize(target.data());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSecondBytes));
	zercam::bench::compare_to(state, "BM_MemcpyOneSecond");
}
BENCHMARK(BM_VolumeScalingOneSecond);

// Sender and play thread together: the process's CPU time per second of audio.
void BM_SendAndPlayOneSecond(benchmark::State &state)
{
	plat::register_device("/dev/dsp", std::make_shared<InstantSoundDevice>());
	VOVAudioPubAttr attr{16000, 16, 1, 20, 640, 1};
	VOV_AO_SetPubAttr(0, &attr);
	VOV_AO_Enable(0);
	VOV_AO_EnableChn(0, 0);
	VOV_AO_CacheSwitch(0, 0, 0);
	VOV_AO_SetVol(0, 0, 57);
	auto source = one_second();
	for (auto _ : state) {
		for (size_t at = 0; at < kSecondBytes; at += kFrameBytes) {
			VOVAudioPcmFrame frame{};
			frame.virAddr = source.data() + at;
			frame.len = static_cast<int32_t>(kFrameBytes);
			VOV_AO_SendFrame(0, 0, &frame, 0);
		}
	}
	VOV_AO_FlushChnBuf(0, 0);
	VOV_AO_DisableChn(0, 0);
	VOV_AO_Disable(0);
	plat::unregister_device("/dev/dsp");
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSecondBytes));
	zercam::bench::compare_to(state, "BM_MemcpyOneSecond");
}
BENCHMARK(BM_SendAndPlayOneSecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

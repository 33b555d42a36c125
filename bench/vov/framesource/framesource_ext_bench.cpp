// Per 1920 x 1080 NV12 frame: extension-channel production (YUYV of the whole picture, box4 down to
// 640 x 360) against the bare conversion kernels on the same frames, and the copy-mode user queue
// (a frame queued, taken and given back) against memcpy of the packed picture. Production is timed
// from the frame's arrival until its slot is published; the channel's worker then takes it and,
// with nothing bound, gives the slot back before the next iteration, outside the timed part.
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"
#include "bench/support/bench_board.h"
#include "platform/sim/video_devices.h"
#include "platform/video_requests.h"
#include "src/vov/core/module/system_modules.h"
#include "src/vov/framesource/framesource.h"
#include "src/vov/framesource/framesource_ext.h"
#include "src/vov/framesource/framesource_hooks.h"
#include "src/vov/framesource/framesource_queue.h"
#include "src/vov/video/scale/nv12_scale.h"
#include "vov_framesource.h"

namespace {

namespace zb = zercam::bench;
using Clock = std::chrono::steady_clock;

constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr size_t kChroma = size_t(kW) * ((kH + 15) / 16 * 16);
constexpr size_t kPacked = size_t(kW) * kH * 3 / 2;
constexpr int kBoxW = 640;
constexpr int kBoxH = 360;
constexpr size_t kBoxChroma = size_t(kBoxW) * ((kBoxH + 15) / 16 * 16);
constexpr int kPixFmtYuyv = 1;
constexpr int kPixFmtNv12 = 10;
constexpr int kExtChn = 3;
// Bytes of each result compared after every call.
constexpr size_t kChecked = 4096;

// Two different source frames, alternated, so a stale result never passes the check.
struct Sources {
	std::vector<uint8_t> frame[2];
	Sources()
	{
		for (int f = 0; f < 2; f++) {
			frame[f].resize(kChroma * 3 / 2);
			for (size_t i = 0; i < frame[f].size(); i++)
				frame[f][i] = uint8_t(i * (7 + f) + i / kW * (3 + f));
		}
	}
};

const Sources &sources()
{
	static Sources instance;
	return instance;
}

using Kernel = void (*)(const uint8_t *src, uint8_t *dst);

void yuyv(const uint8_t *src, uint8_t *dst)
{
	nv12_to_yuyv422(src, dst, kW, kH);
}

void box4(const uint8_t *src, uint8_t *dst)
{
	vov::video::nv12_downscale_box4(src, dst, src + kChroma, dst + kBoxChroma, kW, kH, kBoxW,
	                                kBoxH, kW * 16 / kBoxW, kH * 16 / kBoxH, kBoxH % 16 != 0);
}

struct Format {
	int code, width, height;
	size_t bytes;
	Kernel kernel;
};

const Format kYuyv{kPixFmtYuyv, kW, kH, size_t(kW) * kH * 2, yuyv};
const Format kBox4{kPixFmtNv12, kBoxW, kBoxH, kBoxChroma * 3 / 2, box4};

// The frame source on a stepped SoC: nothing is captured unless stepped.
class Rig {
public:
	Rig()
	{
		zb::ensure_board();
		devices_ = plat::sim::make_video_devices({plat::sim::ClockMode::stepped, kW, kH});
		plat::sim::register_video_devices(devices_);
		ok_ = vov::FrameSourceInit() == 0;
	}
	~Rig()
	{
		for (int chn = 0; chn < vov::fs::kChannels; chn++) {
			VOV_FrameSource_DisableChn(chn);
			VOV_FrameSource_DestroyChn(chn);
		}
		vov::FrameSourceExit();
		plat::sim::unregister_video_devices();
	}
	bool start(int chn, int code, int width, int height, int type)
	{
		FrameSourceChnAttr attr{};
		attr.picWidth = width;
		attr.picHeight = height;
		attr.pixFmt = code;
		attr.outFrmRateNum = 25;
		attr.outFrmRateDen = 1;
		attr.nrVBs = 2;
		attr.type = type;
		return ok_ && VOV_FrameSource_CreateChn(chn, &attr) == 0 &&
		       VOV_FrameSource_EnableChn(chn) == 0;
	}

private:
	plat::sim::VideoDevices devices_;
	bool ok_ = false;
};

VBMFrame source_frame(const std::vector<uint8_t> &pixels)
{
	VBMFrame frame{};
	frame.info.width = kW;
	frame.info.height = kH;
	frame.info.pixfmt = static_cast<int32_t>(plat::video::kFourccNv12);
	frame.info.size = static_cast<int32_t>(pixels.size());
	frame.info.virAddr = const_cast<uint8_t *>(pixels.data());
	return frame;
}

bool slot_free(vov::fs::FrameSourceChn &channel)
{
	std::lock_guard lock(channel.slots_mutex);
	return channel.ext.slots[0] == nullptr;
}

bool wait_slot_free(vov::fs::FrameSourceChn &channel)
{
	auto deadline = Clock::now() + std::chrono::seconds(2);
	while (!slot_free(channel)) {
		if (Clock::now() > deadline)
			return false;
		std::this_thread::yield();
	}
	return true;
}

// The results' first bytes for both source frames.
struct Wanted {
	std::vector<uint8_t> bytes[2];
	explicit Wanted(const Format &format)
	{
		std::vector<uint8_t> dst(format.bytes);
		for (int f = 0; f < 2; f++) {
			format.kernel(sources().frame[f].data(), dst.data());
			bytes[f].assign(dst.begin(), dst.begin() + kChecked);
		}
	}
};

// An extension channel of FORMAT fed from channel 0, its first slot's pixels, or null.
uint8_t *extension_channel(Rig &rig, const Format &format)
{
	if (!rig.start(kExtChn, format.code, format.width, format.height, FS_EXT_CHANNEL) ||
	    VOV_FrameSource_SetSource(kExtChn, 0) != 0)
		return nullptr;
	return static_cast<uint8_t *>(VBMGetPoolFrame(kExtChn, 0)->info.virAddr);
}

// The kernel alone, into the same slot production fills, timed alike: a loaded host preempts a
// loop of back-to-back kernels more than calls that each follow a pause.
void bare(benchmark::State &state, const Format &format)
{
	Rig rig;
	uint8_t *slot = extension_channel(rig, format);
	if (!zb::require(state, slot != nullptr, "extension channel"))
		return;
	const Wanted want(format);
	int f = 0;
	for (auto _ : state) {
		auto begin = Clock::now();
		format.kernel(sources().frame[f].data(), slot);
		benchmark::ClobberMemory();
		auto end = Clock::now();
		state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
		std::this_thread::yield();
		if (!zb::require(state, std::memcmp(slot, want.bytes[f].data(), kChecked) == 0,
		                 "bare conversion"))
			break;
		f ^= 1;
	}
}

void produced(benchmark::State &state, const Format &format)
{
	Rig rig;
	const uint8_t *slot = extension_channel(rig, format);
	if (!zb::require(state, slot != nullptr, "extension channel"))
		return;
	const Wanted want(format);
	vov::fs::FrameSourceDev &dev = *vov::fs::framesource_dev();
	vov::fs::FrameSourceChn &channel = dev.channels[kExtChn];
	const VBMFrame frames[2] = {source_frame(sources().frame[0]),
	                            source_frame(sources().frame[1])};
	int f = 0;
	for (auto _ : state) {
		auto begin = Clock::now();
		vov::fs::feed_extensions(dev, 0, frames[f]);
		auto end = Clock::now();
		state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
		if (!zb::require(state,
		                 wait_slot_free(channel) &&
		                         std::memcmp(slot, want.bytes[f].data(), kChecked) == 0,
		                 "production"))
			break;
		f ^= 1;
	}
}

void BM_BareYuyv(benchmark::State &state)
{
	bare(state, kYuyv);
}
BENCHMARK(BM_BareYuyv)->UseManualTime();

void BM_YuyvChannelProduction(benchmark::State &state)
{
	produced(state, kYuyv);
	zb::compare_to(state, "BM_BareYuyv/manual_time");
}
BENCHMARK(BM_YuyvChannelProduction)->UseManualTime();

void BM_BareBox4(benchmark::State &state)
{
	bare(state, kBox4);
}
BENCHMARK(BM_BareBox4)->UseManualTime();

void BM_Box4ChannelProduction(benchmark::State &state)
{
	produced(state, kBox4);
	zb::compare_to(state, "BM_BareBox4/manual_time");
}
BENCHMARK(BM_Box4ChannelProduction)->UseManualTime();

void BM_MemcpyOfThePicture(benchmark::State &state)
{
	std::vector<uint8_t> dst(kPacked);
	int f = 0;
	for (auto _ : state) {
		std::memcpy(dst.data(), sources().frame[f].data(), kPacked);
		benchmark::ClobberMemory();
		if (!zb::require(state, dst[kW + 1] == sources().frame[f][kW + 1], "memcpy"))
			break;
		f ^= 1;
	}
}
BENCHMARK(BM_MemcpyOfThePicture)->UseRealTime();

// One frame through the copy-mode queue of depth 1: copied in by the data update's step, taken by
// the application and given back.
void BM_CopyModeQueue(benchmark::State &state)
{
	Rig rig;
	if (!zb::require(state,
	                 rig.start(0, kPixFmtNv12, kW, kH, FS_PHY_CHANNEL) &&
	                         VOV_FrameSource_SetFrameDepthCopyType(0, 0) == 0 &&
	                         VOV_FrameSource_SetFrameDepth(0, 1) == 0,
	                 "copy-mode queue"))
		return;
	vov::fs::FrameSourceChn &channel = vov::fs::framesource_dev()->channels[0];
	const VBMFrame frames[2] = {source_frame(sources().frame[0]),
	                            source_frame(sources().frame[1])};
	int f = 0;
	for (auto _ : state) {
		vov::fs::queue_frame(channel, frames[f], vov::fs::QueueStage::as_taken);
		FrameInfo *info = nullptr;
		bool ok = VOV_FrameSource_GetFrame(0, &info) == 0 && info &&
		          info->size == int32_t(kPacked) &&
		          static_cast<const uint8_t *>(info->virAddr)[kW + 1] ==
		                  sources().frame[f][kW + 1];
		if (info)
			VOV_FrameSource_ReleaseFrame(0, info);
		if (!zb::require(state, ok, "queued copy"))
			break;
		f ^= 1;
	}
	VOV_FrameSource_SetFrameDepth(0, 0);
	zb::compare_to(state, "BM_MemcpyOfThePicture/real_time");
}
BENCHMARK(BM_CopyModeQueue)->UseRealTime();

} // namespace

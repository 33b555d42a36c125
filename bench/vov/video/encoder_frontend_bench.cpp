// Frames per second through the encoder front end: a frame of a pool handed to an encoder group's
// data update, encoded by the codec double (no latency, no digest), read back by a reader thread
// with PollingStream, GetStream and ReleaseStream, on a ring of two stream slots. One iteration is
// one frame accepted. The feeding thread waits for the reader to give a slot back, as the bare
// loop waits for a free record, rather than spinning on frames the full ring would drop.
//
// Baselines in the same run: the same three threads without the front end (the feeding thread
// hands records to the double's Process, a reader takes and gives back the double's streams) for
// frames of the channel's size; and, for 1080p frames on a 720p channel, the bare scaler scaling
// the same frame to the same size on one thread.
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"
#include "bench/support/bench_board.h"
#include "src/vov/core/module/system_modules.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "src/vov/video/scale/nv12_scale.h"
#include "tests/support/video/codec_double.h"
#include "tests/support/video/frame_pool.h"
#include "vov_system_util.h"

namespace {

namespace zb = zercam::bench;
using zercam::test::CodecDouble;
using zercam::test::CodecDoubleConfig;
using zercam::test::FramePool;

CodecDoubleConfig fast_double()
{
	CodecDoubleConfig config;
	config.digest = false;
	return config;
}

constexpr int kStreamSlots = 2;
constexpr uint32_t kRoomWaitMs = 10000;

EncChnAttr channel_attr(uint16_t width, uint16_t height)
{
	EncChnAttr attr{};
	VOV_Encoder_SetDefaultParam(&attr, AL_PROFILE_AVC_HIGH, 1, width, height, 25, 1, 50, 0, 30,
	                            2000);
	return attr;
}

// Channel 0 of WIDTH x HEIGHT in group 0 with two stream slots, read by a thread of its own.
class FrontEnd {
public:
	FrontEnd(uint32_t frame_w, uint32_t frame_h, uint16_t width, uint16_t height)
	{
		zb::ensure_board();
		CodecDouble::reset(fast_double());
		vov::EncoderInit();
		pool_.emplace(4, frame_w, frame_h);
		EncChnAttr attr = channel_attr(width, height);
		ok_ = pool_->ready() && VOV_Encoder_CreateGroup(0) == 0 &&
		      VOV_Encoder_SetMaxStreamCnt(0, kStreamSlots) == 0 &&
		      VOV_Encoder_CreateChn(0, &attr) == 0 && VOV_Encoder_RegisterChn(0, 0) == 0 &&
		      VOV_Encoder_StartRecvPic(0) == 0;
		group_ = ok_ ? vov::encoder::encoder_dev()->device->groups[0] : nullptr;
		Fifo_Init(&room_, kStreamSlots);
		for (int i = 0; i < kStreamSlots; i++)
			Fifo_Queue(&room_, &room_, UINT32_MAX);
		reader_ = std::jthread([this] { read(); });
	}
	~FrontEnd()
	{
		running_ = false;
		VOV_Encoder_DestroyChn(0);
		reader_.join();
		Fifo_Deinit(&room_);
		vov::EncoderExit();
		VOV_Encoder_SetMaxStreamCnt(0, 0);
		pool_.reset();
	}

	bool ok() const { return ok_; }

	// One frame accepted by the channel, handed in once the reader has given a stream slot
	// back.
	bool feed()
	{
		if (!Fifo_Dequeue(&room_, kRoomWaitMs))
			return false;
		for (;;) {
			VBMFrame *frame = pool_->take();
			if (!frame)
				return false;
			frame->priv.i_fps_num = 25;
			frame->priv.i_fps_den = 1;
			int result = vov::encoder::on_encoder_group_data_update(group_, frame);
			VBMUnLockFrame(frame);
			if (result == 0)
				return true;
			std::this_thread::yield();
		}
	}

private:
	void read()
	{
		while (running_.load()) {
			if (VOV_Encoder_PollingStream(0, 100) != 0)
				continue;
			EncStream stream{};
			if (VOV_Encoder_GetStream(0, &stream, 1) == 0 &&
			    VOV_Encoder_ReleaseStream(0, &stream) == 0)
				Fifo_Queue(&room_, &room_, UINT32_MAX);
		}
	}

	std::optional<FramePool> pool_;
	vov::Group *group_ = nullptr;
	bool ok_ = false;
	std::atomic<bool> running_{true};
	// Stream slots neither taken nor being filled, as the feeding side counts them: the
	// library's queue, as the bare loop's free records, so both feeding threads wait the same
	// way.
	TFifo room_{};
	std::jthread reader_;
};

// Frames of FRAME_W x FRAME_H through a 1280x720 channel, stated against BASELINE.
void run_front_end(benchmark::State &state, uint32_t frame_w, uint32_t frame_h,
                   const char *baseline)
{
	FrontEnd front(frame_w, frame_h, 1280, 720);
	if (!zb::require(state, front.ok(), "channel"))
		return;
	for (auto _ : state)
		if (!zb::require(state, front.feed(), "feed"))
			break;
	state.SetItemsProcessed(state.iterations());
	zb::compare_to(state, baseline);
}

void BM_FrontEnd(benchmark::State &state)
{
	run_front_end(state, 1280, 720, "BM_BareDouble/real_time");
}

// The double's own threads and a reader, fed records of the same frames directly. The front end
// holds a frame from its arrival to the release of its stream, one per stream slot, so the feeding
// thread here holds as many records as the channel has slots; with the one source record more that
// the library asks for, the bare loop would keep a frame queued that the front end cannot take.
void BM_BareDouble(benchmark::State &state)
{
	zb::ensure_board();
	CodecDouble::reset(fast_double());
	AL_Codec_Create();
	FramePool pool(4, 1280, 720);
	AL_CodecParam param{};
	AL_Codec_Encode_SetDefaultParam(&param);
	param.iNumBuf = kStreamSlots;
	AL_CodecEncode *codec = nullptr;
	if (!zb::require(state, pool.ready() && AL_Codec_Encode_Create(&codec, &param) == 0,
	                 "codec"))
		return;
	std::vector<AL_CodecFrame> frames(kStreamSlots);
	TFifo free_frames{};
	Fifo_Init(&free_frames, kStreamSlots);
	for (AL_CodecFrame &f : frames)
		Fifo_Queue(&free_frames, &f, UINT32_MAX);
	std::jthread reader([&] {
		TBuffer *stream = nullptr;
		TBuffer *source = nullptr;
		while (AL_Codec_Encode_GetStream(codec, &stream, &source) == 0) {
			auto *f = static_cast<AL_CodecFrame *>(source->pChunkUser[0]);
			AL_Codec_Encode_ReleaseStream(codec, stream, source);
			Fifo_Queue(&free_frames, f, UINT32_MAX);
		}
	});
	for (auto _ : state) {
		VBMFrame *frame = pool.take();
		auto *f = static_cast<AL_CodecFrame *>(Fifo_Dequeue(&free_frames, UINT32_MAX));
		f->frame = *frame;
		VBMUnLockFrame(frame);
		if (!zb::require(state, AL_Codec_Encode_Process(codec, f) == 0, "Process"))
			break;
	}
	state.SetItemsProcessed(state.iterations());
	AL_Codec_Encode_Commit_FilledFifo(codec);
	reader.join();
	AL_Codec_Encode_Destroy(codec);
	Fifo_Deinit(&free_frames);
	AL_Codec_Destroy();
}

void BM_FrontEndScaled(benchmark::State &state)
{
	run_front_end(state, 1920, 1080, "BM_BareScaler/real_time");
}

// The scaler the channel uses, on the same sizes.
void BM_BareScaler(benchmark::State &state)
{
	constexpr int kSrcW = 1920, kSrcH = 1088, kDstW = 1280, kDstH = 720;
	std::vector<uint8_t> src(size_t(kSrcW) * kSrcH * 3 / 2, 0x5A);
	std::vector<uint8_t> dst(size_t(kDstW) * kDstH * 3 / 2);
	std::vector<uint8_t> work(vov::video::nv12_scale_work_bytes(kDstW, kDstH) + 64 * 1024);
	auto scaler = is_video_simd_enabled() ? vov::video::nv12_scale_vez : vov::video::nv12_scale;
	for (auto _ : state)
		if (!zb::require(state,
		                 scaler(src.data(), dst.data(), kSrcW, kSrcH, kDstW, kDstH, 0, 0, 0,
		                        0, 4, work.data()) == 0,
		                 "scale"))
			break;
	state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BareDouble)->UseRealTime();
BENCHMARK(BM_FrontEnd)->UseRealTime();
BENCHMARK(BM_BareScaler)->UseRealTime();
BENCHMARK(BM_FrontEndScaled)->UseRealTime();

} // namespace

// The codec API's cost per picture: a 1080p HEVC channel on one immediate zero-work core, each
// frame submitted with AL_Codec_Encode_Process and its pair taken and given back by a reader
// thread, as the front end does. Baseline: the encoder scheduler alone (AL_SchedulerEnc_*) with
// the same channel, core and reader thread, so the ratio is what the encoder object, the codec
// API's pools and queues and the frame callbacks add. The copy path (a channel whose source
// buffers have memory of their own) is stated against a bare memcpy of the frame into the same
// kind of device memory.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "bench/support/baseline.h"
#include "bench/vov/video/alcodec/encoder_bench.h"
#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "src/vov/video/alcodec/lib_codec/pool_config.h"
#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_fpga/board.h"
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"

namespace {

using zercam::bench::EncoderBench;
using zercam::bench::require;

constexpr uint16_t kWidth = 1920;
constexpr uint16_t kHeight = 1080;
constexpr uint32_t kRows = 1088;
// One NV12 picture: 1920 * 1088 = 2088960 luma bytes plus half as many chroma bytes, 3133440 in
// all. The row count is 1088 rather than 1080, so the chroma plane starts after the padding rows.
constexpr uint32_t kFrameBytes = uint32_t(kWidth) * kRows * 3 / 2;
constexpr uint32_t kNv12 = 0x3231564e;
constexpr uint32_t kClock = 800000000;

// A block of the device's memory.
class DmaBlock {
public:
	explicit DmaBlock(uint32_t bytes)
	        : dma_(createDmaAllocator("/dev/zvpu")),
	          handle_(dma_->vtable->pfnAlloc(dma_, bytes))
	{
		// Runs only when the allocation succeeded. virt() can be called here because both members
		// are already set by the initializer list.
		if (handle_)
			std::memset(virt(), 0x5a, bytes);
	}
	~DmaBlock() { dma_->vtable->pfnFree(dma_, handle_); }
	// Not copyable, because the destructor frees the handle and a copy would free it a second
	// time. No move is declared either, so containers have to hold the block through a pointer.
	DmaBlock(const DmaBlock &) = delete;
	DmaBlock &operator=(const DmaBlock &) = delete;
	bool ok() const { return handle_ != nullptr; }
	uint8_t *virt() const { return dma_->vtable->pfnGetVirtualAddr(dma_, handle_); }
	uint32_t phys() const { return dma_->vtable->pfnGetPhysicalAddr(dma_, handle_); }

private:
	// Must stay declared before handle_: members are initialized in declaration order and the
	// allocation of handle_ goes through dma_.
	TAllocator *dma_;
	AL_HANDLE handle_;
};

// Hands items from the delivering thread to the reader thread and the reader's verdicts back.
template <typename Item>
class Handoff {
public:
	void push(Item item)
	{
		std::lock_guard lock(mutex_);
		items_.push_back(item);
		wake_.notify_all();
	}
	// Blocks until an item is there or the queue is closed. Closing does not discard items: pop
	// keeps returning what is queued and gives false only once the queue is both closed and empty.
	bool pop(Item &item)
	{
		std::unique_lock lock(mutex_);
		wake_.wait(lock, [&] { return !items_.empty() || closed_; });
		if (items_.empty())
			return false;
		item = items_.front();
		items_.pop_front();
		return true;
	}
	void close()
	{
		std::lock_guard lock(mutex_);
		closed_ = true;
		wake_.notify_all();
	}

private:
	std::mutex mutex_;
	std::condition_variable wake_;
	std::deque<Item> items_;
	bool closed_ = false;
};

// The frame only borrows the block's addresses, so the block has to outlive every use of the
// frame.
AL_CodecFrame frame_over(const DmaBlock &memory)
{
	AL_CodecFrame frame{};
	frame.frame.info.width = kWidth;
	frame.frame.info.height = kHeight;
	frame.frame.info.pixfmt = int32_t(kNv12);
	frame.frame.info.size = int32_t(kFrameBytes);
	frame.frame.info.phyAddr = memory.phys();
	frame.frame.info.virAddr = memory.virt();
	frame.self = &frame;
	return frame;
}

// Each iteration submits one frame and waits for the reader's verdict before the next, so a single
// picture is in flight and the time is a full round trip, not pipelined throughput.
void run_codec(benchmark::State &state, bool zero_copy)
{
	// Declared first and so destroyed last, after the memory block; its device is still queried
	// for violations once the codec is gone.
	EncoderBench bench;
	DmaBlock memory(kFrameBytes);
	if (!require(state, memory.ok() && AL_Codec_Create() == 0, "codec"))
		return;
	AL_CodecParam param;
	AL_Codec_Encode_SetDefaultParam(&param);
	TEncChanParam &ch = param.tEncSettings.tChParam[0];
	ch.uEncWidth = ch.uSrcWidth = kWidth;
	ch.uEncHeight = ch.uSrcHeight = kHeight;
	param.bZeroCopySrc = zero_copy;
	AL_CodecEncode *handle = nullptr;
	// The reader thread does not exist yet, so this failure path has only the codec itself to
	// undo.
	if (!require(state, AL_Codec_Encode_Create(&handle, &param) == 0, "channel")) {
		AL_Codec_Destroy();
		return;
	}
	AL_CodecFrame frame = frame_over(memory);
	Handoff<bool> done;
	std::thread reader([&] {
		TBuffer *stream = nullptr;
		TBuffer *source = nullptr;
		while (AL_Codec_Encode_GetStream(handle, &stream, &source) == 0) {
			// Judged before the release below, while the reader still holds the source buffer: the
			// pair must carry the submitted frame's pointer and the encoder must report no error.
			bool mine = source->pChunkUser[0] == &frame &&
			            AL_Encoder_GetLastError(handle->m_hEnc) == 0;
			AL_Codec_Encode_ReleaseStream(handle, stream, source);
			done.push(mine);
		}
		// If GetStream fails early, this wakes the main thread, whose pop then returns false
		// instead of waiting forever.
		done.close();
	});
	for (auto _ : state) {
		bool mine = false;
		if (!require(state, AL_Codec_Encode_Process(handle, &frame) == 0, "frame taken") ||
		    !require(state, done.pop(mine) && mine, "pair of the frame"))
			break;
	}
	// The reader leaves its loop only when GetStream returns non-zero, so the join relies on this
	// call. The handle is destroyed after the join because the reader uses it until then.
	AL_Codec_Encode_Commit_FilledFifo(handle);
	reader.join();
	AL_Codec_Encode_Destroy(handle);
	AL_Codec_Destroy();
	require(state, bench.device().violations().empty(), "jobs without violations");
}

void BM_CodecPicture(benchmark::State &state)
{
	run_codec(state, true);
	// UseRealTime appends "/real_time" to a benchmark's name, so the baseline has to be named with
	// that suffix.
	zercam::bench::compare_to(state, "BM_SchedulerEncPicture/real_time");
}
// Wall time is measured because part of the work runs on other threads, which the main thread's
// CPU time would miss.
BENCHMARK(BM_CodecPicture)->UseRealTime();

void BM_CodecCopyPicture(benchmark::State &state)
{
	run_codec(state, false);
	// The ratio is to the zero-copy run, so the excess over 1 is the copy path; BM_FrameMemcpy
	// gives the bare copy as a figure of its own.
	zercam::bench::compare_to(state, "BM_CodecPicture/real_time");
}
BENCHMARK(BM_CodecCopyPicture)->UseRealTime();

// What the copy path adds, done bare: the frame copied into device memory.
void BM_FrameMemcpy(benchmark::State &state)
{
	EncoderBench bench;
	DmaBlock from(kFrameBytes);
	DmaBlock to(kFrameBytes);
	if (!require(state, from.ok() && to.ok(), "memory"))
		return;
	for (auto _ : state) {
		std::memcpy(to.virt(), from.virt(), kFrameBytes);
		// Together with the clobber below, keeps the compiler from dropping the copy as unused.
		benchmark::DoNotOptimize(to.virt());
		benchmark::ClobberMemory();
		if (!require(state, to.virt()[kFrameBytes - 1] == from.virt()[kFrameBytes - 1],
		             "copy"))
			break;
	}
}
BENCHMARK(BM_FrameMemcpy)->UseRealTime();

struct Output {
	uintptr_t tag;
	bool ok;
};

// Only queues the result, leaving the buffer return to the reader thread. A call without a status
// queues nothing and so yields no verdict.
void on_end(void *user, uint8_t, const TEncPicStatus *status, uintptr_t tag1, uintptr_t)
{
	if (status)
		static_cast<Handoff<Output> *>(user)->push({tag1, status->eErrorCode == 0});
}

void BM_SchedulerEncPicture(benchmark::State &state)
{
	EncoderBench bench;
	TAllocator *dma = createDmaAllocator("/dev/zvpu");
	TIpCtrl *board = AL_Board_Create("/dev/zvpu");
	TSchedulerEnc sched{};
	DmaBlock source(kFrameBytes);
	if (!require(state,
	             board && source.ok() &&
	                     AL_SchedulerEnc_Init(&sched, AL_GetDefaultAllocator(), dma, board, 1,
	                                          kClock) == 0,
	             "scheduler"))
		return;
	AL_CodecParam param;
	AL_Codec_Encode_SetDefaultParam(&param);
	TEncChanParam &ch = param.tEncSettings.tChParam[0];
	ch.uEncWidth = ch.uSrcWidth = kWidth;
	ch.uEncHeight = ch.uSrcHeight = kHeight;
	AL_Settings_SetDefaultParam(&param.tEncSettings);
	ch.uSpsParam = 0x100000 | 9;
	ch.uPpsParam = 1 | 1 << 12;
	Handoff<Output> outputs;
	uint32_t error = 0;
	uint8_t id =
	        AL_SchedulerEnc_CreateChannel2(&sched, &ch, nullptr, on_end, &outputs, &error, dma);
	std::vector<std::unique_ptr<DmaBlock>> blocks;
	bool ok = id != AL_SCHEDULER_NO_CHANNEL;
	TBufferRequirements req{};
	if (ok)
		AL_SchedulerEnc_GetBufferRequirements(&req, &sched, id);
	// References come first, then intermediate buffers: with 3 and 2 of them, i = 0..2 are
	// references and i = 3..4 intermediates. Without a channel the loop is skipped, and the first
	// failure ends it.
	for (uint32_t i = 0; ok && i < req.uNumRef + req.uNumInterm; i++) {
		bool ref = i < req.uNumRef;
		blocks.push_back(std::make_unique<DmaBlock>(ref ? req.uRefSize : req.uIntermSize));
		const DmaBlock &b = *blocks.back();
		ok = b.ok();
		if (ok && ref)
			AL_SchedulerEnc_PutRefBuffer(&sched, id, b.phys(), b.virt(), req.uRefSize,
			                             0, 0, 0);
		else if (ok)
			ok = AL_SchedulerEnc_PutIntermBuffer(&sched, id, b.phys(), b.virt());
	}
	TBufPoolConfig stream_config;
	AL_GetStreamBufPoolConfig(&stream_config, &param.tEncSettings, 0, 0, 1);
	uint32_t stream_bytes = stream_config.zBufSize;
	// The configuration is wanted only for its buffer size. No pool is built from it here, so its
	// metadata is destroyed by hand.
	stream_config.pMetaData->MetaDestroy(stream_config.pMetaData);
	DmaBlock stream(stream_bytes);
	auto put_stream = [&] {
		return AL_SchedulerEnc_PutStreamBuffer(&sched, id, stream.phys(), stream.virt(),
		                                       stream_bytes, 512, 0, 0, nullptr);
	};
	// The channel gets a single stream buffer, put once here and then again by the reader after
	// each good picture.
	ok = ok && stream.ok() && put_stream();
	Handoff<bool> done;
	std::thread reader([&] {
		Output out;
		// The buffer goes back before the verdict is pushed, so the next picture is submitted with
		// a stream buffer available. A failed picture skips the return and gives false, which ends
		// the timing loop.
		while (outputs.pop(out))
			done.push(out.ok && put_stream());
		done.close();
	});
	TSrcBufAddrs addrs{};
	addrs.uPhysAddrY = source.phys();
	addrs.uPhysAddrUV = source.phys() + uint32_t(kWidth) * kRows;
	addrs.uPitchY = kWidth;
	TEncRequestInfo request{};
	// A failed setup skips the loop but not the teardown below, since the reader is already
	// running and has to be joined.
	if (require(state, ok, "channel and its buffers")) {
		for (auto _ : state) {
			TEncFrameInfo info{};
			info.iInitQp = 26;
			bool clean = false;
			if (!require(state,
			             AL_SchedulerEnc_EncodeOneFrame(&sched, id, &info, &request,
			                                            &addrs),
			             "picture queued") ||
			    !require(state, done.pop(clean) && clean,
			             "picture delivered, buffer back"))
				break;
		}
	}
	if (id != AL_SCHEDULER_NO_CHANNEL)
		AL_SchedulerEnc_DestroyChannel(&sched, id, nullptr, nullptr);
	AL_SchedulerEnc_Deinit(&sched);
	// The reader waits in outputs.pop, so without this close the join would never return.
	outputs.close();
	reader.join();
	AL_Board_Destroy(board);
	// The reference and intermediate memory is released only after the channel and scheduler that
	// were given its addresses are gone.
	blocks.clear();
	require(state, bench.device().violations().empty(), "jobs without violations");
}
BENCHMARK(BM_SchedulerEncPicture)->UseRealTime();

} // namespace

// One arriving frame through one encoder channel: its size, its place in the channel's frame
// rate, a stream slot, the day/night state, and the hand-over to the encoder library.
#include <algorithm>

#include "src/vov/isp/isp_device.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "src/vov/video/encoder/encoder_resize.h"
#include "vov_system_util.h"

namespace vov::encoder {

namespace {

constexpr uint8_t kGrey = 0x80;

const char *group_name(const vov::Group *group)
{
	return group->module ? group->module->name : "";
}

void mask_is_zero(const vov::Group *group)
{
	ENC_LOG(VOV_LOG_VERBOSE, "[%s]encoder_get_fps_mask is zero\n", group_name(group));
}

uint64_t align16(int32_t value)
{
	return (uint64_t(uint32_t(value)) + 15) & ~uint64_t{15};
}

// Night when eight samples spread over the chroma plane are all grey; indices past a small
// plane's end are taken at its last byte.
int picture_is_day(const VBMFrame &frame)
{
	uint64_t w = align16(frame.info.width);
	uint64_t s = w * align16(frame.info.height);
	uint64_t plane = s / 2;
	if (plane == 0)
		return 1;
	const uint8_t *uv = static_cast<const uint8_t *>(frame.info.virAddr) + s;
	const uint64_t at[] = {0,
	                       225,
	                       w / 2,
	                       w / 2 + 327,
	                       s / 4,
	                       s / 4 + 420,
	                       plane >= 224 ? plane - 224 : 0,
	                       plane - 1};
	for (uint64_t i : at)
		if (uv[std::min(i, plane - 1)] != kGrey)
			return 1;
	return 0;
}

void follow_day_night(EncChannel *chn, const VBMFrame &frame, bool *changed)
{
	int is_day = picture_is_day(frame);
	if (is_day == chn->inStat.is_day || is_day != vov::isp::gISPDayFlag.load())
		return;
	chn->inStat.is_day = is_day;
	ENC_LOG(VOV_LOG_DEBUG, "%s(%d):enc_chn->inStat.is_day=%d\n", "do_day_night_change",
	        __LINE__, is_day);
	*changed = true;
}

// The record handed to the library; mode-1 frames get the callbacks that wait and release early.
void fill_record(EncChannel *chn, AL_CodecFrame *f, const VBMFrame &frame, EncStreamSlot *slot,
                 bool locked)
{
	f->frame = frame;
	f->slot = slot;
	f->releaseFn = enc_frame_release;
	f->self = f;
	f->channel = chn;
	f->is_day = chn->inStat.is_day;
	f->releaseSem = chn->workers.release_wake();
	f->releaseMutex = &chn->releaseMutex;
	std::lock_guard lock(chn->releaseMutex);
	EncFrameState &state = chn->frameStates[f - chn->srcFrameArray];
	state.locked = locked;
	state.generation++;
	f->releaseCount = 0;
	bool early = enc_frame_in_progress(frame);
	f->waitFn = early ? enc_frame_wait_lines : nullptr;
	f->submittedFn = early ? enc_frame_submitted : nullptr;
	chn->releaseNum = early ? 1 : 0;
	chn->releaseDen = early ? 2 : 0;
}

// A frame the library refused leaves nothing behind: its reference, record, count and slot.
void roll_back(EncChannel *chn, AL_CodecFrame *f, EncStreamSlot *slot)
{
	{
		std::lock_guard lock(chn->releaseMutex);
		enc_frame_unlock(chn, f);
	}
	{
		std::lock_guard lock(chn->chnMutex);
		chn->encodingFrameCnt--;
		chn->stat.frameDone = 1;
	}
	Fifo_Queue(&chn->freeFrames, f, UINT32_MAX);
	chn->ring.unreserve(slot);
}

// A frame lost to a full ring is a loss the reader must hear of, but a stalled reader loses one
// every frame: one line a second with the count since the last.
void tell_drops(EncChannel *chn)
{
	uint64_t now_ms = system_gettime(SYSTEM_CLOCK_MONOTONIC) / 1000;
	if (uint64_t drops = chn->ring.count_drop(now_ms))
		ENC_LOG(VOV_LOG_WARN,
		        "Encoder Channel%d dropped %llu frames: no stream slot was free\n",
		        chn->index.load(), static_cast<unsigned long long>(drops));
}

int hand_over(EncChannel *chn, vov::Group *group, AL_CodecFrame *f, EncStreamSlot *slot)
{
	{
		std::lock_guard lock(chn->chnMutex);
		chn->encodingFrameCnt++;
	}
	if (AL_Codec_Encode_Process(chn->codec, f) != 0) {
		ENC_LOG(VOV_LOG_ERROR, "Codec_Encode_Process failed\n");
		roll_back(chn, f, slot);
		return -1;
	}
	int32_t queued = group->module ? vov::module_load(group->module).pending : 0;
	std::lock_guard lock(chn->chnMutex);
	chn->stat.queuedFrames = uint32_t(std::max(queued, 0));
	chn->stat.frameDone = 1;
	return 0;
}

} // namespace

int enc_channel_feed(EncChannel *chn, vov::Group *group, VBMFrame *frame, bool *abort)
{
	EncResizePlan plan;
	EncResizeResult resize = enc_resize_prepare(chn, *frame, &plan);
	if (resize == ENC_RESIZE_FAILED) {
		*abort = true;
		return -1;
	}
	if (resize == ENC_RESIZE_SKIP)
		return 0;
	const FramePriv &priv = frame->priv;
	if (!priv.i_fps_num || !priv.i_fps_den) {
		ENC_LOG(VOV_LOG_ERROR,
		        "invalid isp frame:framePriv->i_fps_num=%u, framePriv->i_fps_den=%u\n",
		        priv.i_fps_num, priv.i_fps_den);
		mask_is_zero(group);
		return 0;
	}
	bool rate_ok =
	        chn->rate.follow(chn->codec, chn->index.load(), priv.i_fps_num, priv.i_fps_den);
	if (!rate_ok || !chn->rate.next_in_pattern()) {
		mask_is_zero(group);
		return 0;
	}
	{
		// The debug report reads the counts while frames arrive.
		std::lock_guard lock(chn->chnMutex);
		if (++chn->tf == 1)
			chn->firstFrameTime = system_gettime(SYSTEM_CLOCK_MONOTONIC);
	}
	EncStreamSlot *slot = chn->ring.reserve();
	if (!slot) {
		{
			std::lock_guard lock(chn->chnMutex);
			chn->df++;
		}
		ENC_LOG(VOV_LOG_VERBOSE,
		        "[%s][chn%d]get_empty_framestream_noblock: the bitstream buf is full\n",
		        group_name(group), chn->index.load());
		tell_drops(chn);
		return -1;
	}
	{
		std::lock_guard lock(chn->chnMutex);
		chn->stat.frameDone = 0;
	}
	auto *f = static_cast<AL_CodecFrame *>(Fifo_Dequeue(&chn->freeFrames, UINT32_MAX));
	VBMFrame encoded = *frame;
	if (resize == ENC_RESIZE_SCALE)
		enc_resize_apply(chn, *frame, plan, chn->frameStates[f - chn->srcFrameArray],
		                 &encoded);
	bool day_night_changed = false;
	follow_day_night(chn, encoded, &day_night_changed);
	if (chn->rate.take_key_frame_request() || day_night_changed)
		AL_Codec_Encode_RestartGop(chn->codec);
	// The library reads the arriving frame's own buffer unless it was scaled elsewhere.
	bool locked = resize == ENC_RESIZE_NONE || plan.inPlace;
	if (locked)
		VBMLockFrameByVaddr(reinterpret_cast<uintptr_t>(frame->info.virAddr));
	fill_record(chn, f, encoded, slot, locked);
	return hand_over(chn, group, f, slot);
}

} // namespace vov::encoder

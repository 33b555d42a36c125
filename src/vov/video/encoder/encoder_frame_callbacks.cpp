// What the encoder library calls back for each frame: the wait for rows still being written, the
// start of its encoding, its release; and the early release of frames still being written.
#include <chrono>
#include <optional>
#include <thread>

#include "src/vov/video/encoder/encoder_channel.h"
#include "vov_system_util.h"

namespace vov::encoder {

namespace {

// A frame still being written is waited for at most this many frame periods.
constexpr uint64_t kWaitPeriods = 2;

EncFrameState &state_of(EncChannel *chn, const AL_CodecFrame *f)
{
	return chn->frameStates[f - chn->srcFrameArray];
}

std::mutex &release_mutex(const AL_CodecFrame *f)
{
	return *static_cast<std::mutex *>(f->releaseMutex);
}

// Microseconds of one frame at the rate the frame carries; 40 ms when it carries none.
uint64_t frame_period_us(const VBMFrame &frame)
{
	if (!frame.priv.i_fps_num || !frame.priv.i_fps_den)
		return 40000;
	return uint64_t{frame.priv.i_fps_den} * 1000000 / frame.priv.i_fps_num;
}

bool has_line_counter(const VBMFrame &frame)
{
	return frame.line_reg != 0 && frame.line_reg != static_cast<uintptr_t>(-1);
}

// The first release of F's submission; under its release mutex.
void release_locked(EncChannel *chn, AL_CodecFrame *f)
{
	if (f->releaseCount == 0)
		enc_frame_unlock(chn, f);
	f->releaseCount++;
}

// The largest recent encode time, shrinking slowly when encodes get faster.
void record_duration(EncChannel *chn)
{
	uint64_t now = system_gettime(SYSTEM_CLOCK_MONOTONIC);
	if (now == 0)
		now = chn->releaseNowTime;
	chn->releaseNowTime = now;
	if (chn->encStartTime < now)
		chn->encDuration = now - chn->encStartTime;
	uint64_t d = chn->encDuration;
	if (chn->maxEncDuration < d)
		chn->maxEncDuration = d;
	else if (d * 5 / 4 < chn->maxEncDuration)
		chn->maxEncDuration = d * 5 / 4;
}

} // namespace

void enc_frame_unlock(EncChannel *chn, AL_CodecFrame *f)
{
	EncFrameState &state = state_of(chn, f);
	if (!state.locked)
		return;
	state.locked = false;
	VBMUnlockFrameByVaddr(reinterpret_cast<uintptr_t>(f->frame.info.virAddr));
}

bool enc_frame_in_progress(const VBMFrame &frame)
{
	// A frame without a line counter is complete as far as anyone can tell.
	return frame.mode == 1 && has_line_counter(frame);
}

int enc_frame_wait_lines(AL_CodecFrame *f, int lines)
{
	const VBMFrame &frame = f->frame;
	int64_t height = frame.info.height;
	int64_t margin = 0;
	if (f->is_day)
		margin = int64_t{lines} * (height <= 720 ? 0 : height <= 960 ? 1 : 2);
	enc_wait_frame_rows(frame, margin);
	return 0;
}

void enc_wait_frame_rows(const VBMFrame &frame, int64_t margin)
{
	if (!enc_frame_in_progress(frame))
		return;
	int64_t height = frame.info.height;
	// A producer that stopped mid-frame never finishes it.
	const auto deadline = std::chrono::steady_clock::now() +
	                      std::chrono::microseconds(kWaitPeriods * frame_period_us(frame));
	for (;;) {
		int64_t line = read_mapped_reg32(frame.line_reg) >> 16;
		int64_t remaining = height - margin - (line - 1);
		if (remaining < 3)
			return;
		auto now = std::chrono::steady_clock::now();
		if (now >= deadline)
			return;
		std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
		        std::chrono::microseconds(6 * remaining), deadline - now));
	}
}

void enc_frame_submitted(EncChannel *chn, AL_CodecFrame *f)
{
	if (!chn || !f)
		return;
	std::lock_guard lock(chn->releaseMutex);
	uint64_t now = system_gettime(SYSTEM_CLOCK_MONOTONIC);
	if (now != 0)
		chn->encStartTime = now;
	chn->workers.hand_release(f, state_of(chn, f).generation,
	                          chn->releaseNum && chn->releaseDen);
}

int enc_frame_release(EncChannel *chn, AL_CodecFrame *f, int final)
{
	std::lock_guard lock(release_mutex(f));
	release_locked(chn, f);
	if (final && f->submittedFn)
		record_duration(chn);
	return 0;
}

bool release_frame_step(EncChannel *chn, plat::StoppableThread &self)
{
	std::optional<ChannelWorkers::Submission> submission = chn->workers.next_release(self);
	if (!submission)
		return false;
	AL_CodecFrame *f = submission->frame;
	uint32_t generation = submission->generation;
	uint64_t wait_us = 0;
	{
		std::lock_guard lock(chn->releaseMutex);
		if (!f || !f->submittedFn || !chn->maxEncDuration || !chn->releaseNum ||
		    !chn->releaseDen)
			return true;
		wait_us = uint64_t(uint32_t(chn->releaseNum)) * chn->maxEncDuration /
		          uint32_t(chn->releaseDen);
	}
	if (!self.sleep_for(std::chrono::microseconds(wait_us)))
		return false;
	std::lock_guard lock(chn->releaseMutex);
	// The record may have finished and carry another frame by now: only its own submission
	// is released.
	if (state_of(chn, f).generation == generation)
		release_locked(chn, f);
	return true;
}

} // namespace vov::encoder

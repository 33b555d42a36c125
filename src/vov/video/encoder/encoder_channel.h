// The encoder front end's channel table, its device and groups, as every encoder file sees them.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>

#include "al_codec.h"
#include "al_fifo.h"
#include "platform/stoppable_thread.h"
#include "platform/unique_fd.h"
#include "src/vov/core/module/device_group.h"
#include "src/vov/video/encoder/encoder_channel_workers.h"
#include "src/vov/video/encoder/encoder_rate_gop.h"
#include "src/vov/video/encoder/encoder_stream_ring.h"
#include "vov_encoder.h"
#include "vov_log.h"

#define ENC_LOG(level, ...) VOV_LOG((level), "Encoder", __VA_ARGS__)

inline constexpr int kEncChannels = 9;
inline constexpr int kEncGroups = 6;
inline constexpr int kEncGroupSlots = 3;
// The ring's bytes are count x 352.
inline constexpr int kEncMaxStreamCnt = 64;

struct EncChannel;

static_assert(sizeof(EncPack) == 32);

// A group's channels; slots, the channel count and each member's group pointer, registered and
// recvStarted change under lock, which the group's data update holds while it feeds a frame.
struct EncGroupRec {
	int32_t groupIndex;
	int32_t channelCount;
	EncChannel *chn[kEncGroupSlots];
	std::mutex lock;
};

// The device's private area.
struct EncoderDev {
	vov::Device *device;
	EncGroupRec groups[kEncGroups];
};

// What the front end keeps beside each source-frame record (the record's layout is the library's):
// whether its frame holds a buffer-manager reference, the submission the early-release thread
// may release, and the slice of the channel's scaling block the frame is scaled into.
struct EncFrameState {
	bool locked;
	uint32_t generation;
	uint8_t *slice;
	uint32_t slicePhys;
};

// The fields a creation starts from zero.
struct EncChannelData {
	AL_CodecEncode *codec;
	uint32_t srcFrameCnt;
	uint32_t srcFrameSize;
	AL_CodecFrame *srcFrameArray;
	EncFrameState *frameStates;
	int32_t releaseNum;
	int32_t releaseDen;
	uint64_t encodingFrameCnt;
	uint64_t endencodeFrameCnt;
	uint64_t endrelaseFrameCnt;
	uint64_t streamSeq;
	EncChnStat stat;
	uint32_t stream_frame_size;
	// The scaling block (srcFrameCnt slices from the video allocator) and the mode.
	uintptr_t resize_block;
	uint32_t resizeSlice;
	uint8_t *resize_tmp_buf;
	uint64_t resizeTmpBytes;
	// Set by any thread, read by the frame path: through std::atomic_ref.
	int32_t resizeMode;
	int32_t df;
	int32_t tf;
	uint64_t firstFrameTime;
	struct {
		int32_t is_day;
	} inStat;
	uint64_t encStartTime;
	uint64_t releaseNowTime;
	uint64_t encDuration;
	uint64_t maxEncDuration;
	uint32_t statBytes;
	uint32_t statFrames;
	double fps;
	double bitrate;
	uint64_t statTime;
	// A bad crop is said once per channel.
	bool cropLogged;
	uintptr_t shareWord0;
	uint8_t shareFlag;
	uintptr_t shareWord1;
};

struct EncChannel : EncChannelData {
	// -1 while the channel does not exist. Read by the group's data update.
	std::atomic<int32_t> index{-1};
	std::atomic<EncGroupRec *> group{nullptr};
	std::atomic<int32_t> registered{0};
	std::atomic<int32_t> recvStarted{0};
	// Kept across creations: set before one.
	int32_t streamCnt = 0;
	int32_t fisheye = 0;
	int32_t shareChn = -1;

	TFifo freeFrames{};
	bool freeFramesReady = false;
	vov::encoder::ChannelWorkers workers;
	vov::encoder::RateGop rate;
	std::mutex releaseMutex;
	std::mutex chnMutex;
	// Lives as long as the record: a reader may knock while the channel is being destroyed.
	vov::encoder::StreamRing ring;
};

// The channels, built at the first use and never destroyed: a channel still alive at process
// exit is destroyed in the video pipeline's exit stage.
std::span<EncChannel, kEncChannels> enc_channels();

namespace vov::encoder {

// The device's area, or null while the encoder is not initialised.
EncoderDev *encoder_dev();

inline bool enc_channel_valid(int chn)
{
	return chn >= 0 && chn < kEncChannels;
}

// The created channel CHN, or null after the number's or the absence's message (FUNC's name).
EncChannel *enc_created_channel(int chn, const char *func);

// The library's 16-bit frame rate and clock ratio for NUM/DEN frames per second: den x 1000 when
// both fit, else the pair reduced by gcd(num, den x 1000); -1 when it cannot be said in 16 bits.
int enc_clock_pair(uint32_t num, uint32_t den, uint16_t *frameRate, uint16_t *clkRatio);

// A member of an encoder group as the debug functions see it.
struct EncGroupMember {
	int32_t chn;
	bool receiving;
};
// The channels registered in group GRP, in slot order, read under the group's lock: their count,
// -1 without the encoder or for a group number outside 0..5.
int enc_group_members(int grp, EncGroupMember out[kEncGroupSlots]);

int channel_encoder_set_rc_param(TRCParam *rc, const EncAttrRcMode *attr);
// The largest picture (kbit) of a rate-controlled mode record, or null for FixQP.
uint32_t *enc_picture_size_field(EncAttrRcMode *mode);

// Frame rates compared by their cross products (-1, 0, 1), and reduced by their gcd.
int enc_rate_compare(const EncFrmRate &x, const EncFrmRate &y);
EncFrmRate enc_rate_reduced(EncFrmRate rate);
int channel_encoder_init(EncChannel *chn);
// Ends the library's queues and the channel's two threads, freeing nothing.
void channel_encoder_stop(EncChannel *chn);
int channel_encoder_exit(EncChannel *chn);

// The channel's two threads, started with their messages; -1 when either could not be.
int enc_start_channel_threads(EncChannel *chn);

int on_encoder_group_data_update(vov::Group *group, VBMFrame *frame);

// The frame path of one registered, receiving channel for FRAME of GROUP: 0 handled or skipped,
// -1 dropped or failed; *ABORT is set when no scaling buffer could be made.
int enc_channel_feed(EncChannel *chn, vov::Group *group, VBMFrame *frame, bool *abort);
// Appends FRAME of GROUP to its snapshot file while the file is there and not yet whole.
void enc_snap_frame(const vov::Group *group, const VBMFrame *frame);
// The next frame of group GROUP looks for its snapshot file, however recently it was missing.
void enc_snap_look_again(int group);

int enc_frame_wait_lines(AL_CodecFrame *f, int lines);
// Whether FRAME is still being written and tells how far through its line counter.
bool enc_frame_in_progress(const VBMFrame &frame);
// Waits until FRAME's rows up to MARGIN before its end are written, at most two frame periods.
void enc_wait_frame_rows(const VBMFrame &frame, int64_t margin);
void enc_frame_submitted(EncChannel *chn, AL_CodecFrame *f);
int enc_frame_release(EncChannel *chn, AL_CodecFrame *f, int final);
// One wake-up of the early-release thread: the submission it was posted for, released once its
// share of the encode time has passed, unless it finished first. False at a stop.
bool release_frame_step(EncChannel *chn, plat::StoppableThread &self);

// The frame a record holds goes back to the buffer manager once, by the record's own lock.
void enc_frame_unlock(EncChannel *chn, AL_CodecFrame *f);

// No frame reaches the channel once this returns: the group's data update is between frames.
void enc_stop_receiving(EncChannel *chn);
int update_one_frmstrm(EncChannel *chn);
// A slot being released: its buffers back to the library, the slot back to the ring (the
// ring's message when it is not the oldest); the ring's answer.
int enc_give_back_stream(EncChannel *chn, EncStreamSlot *slot);
// Takes and gives back at most LIMIT streams that are there, waiting at most a second each time
// none is; with OWED, only while the library still owes streams for frames handed to it.
// Streams a reader holds stay with it. A reader of the ring, so a close ends it.
void enc_drain_streams(EncChannel *chn, uint64_t limit, bool owed);

// Lays a stream's sections out as contiguous packs in the stream buffer BASE of SIZE bytes; the
// JPEG flag makes every non-empty section a picture. Returns the pack bytes; sets SLOT's
// virAddr, packs and packCount.
struct EncPackInput {
	const TStreamSection *sections;
	uint32_t count;
	uint8_t *base;
	uint32_t size;
	bool jpeg;
	int64_t timestamp;
	int32_t chn;
};
uint64_t enc_pack_sections(const EncPackInput &in, EncStreamSlot *slot, bool *picture);

// Appends the streams of channel 0 to the dump file once it starts at a key frame.
void enc_dump_stream(const uint8_t *data, uint64_t bytes, uint32_t packCount);
// The next stream looks for the dump file, however recently it was missing.
void enc_dump_look_again();

} // namespace vov::encoder

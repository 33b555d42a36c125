// The encoder front end's channel table, its device and groups, as every encoder file sees them.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <semaphore>

#include "al_codec.h"
#include "al_fifo.h"
#include "platform/stoppable_thread.h"
#include "platform/unique_fd.h"
#include "src/vov/core/device_group.h"
#include "vov_encoder.h"
#include "vov_log.h"

#define ENC_LOG(level, ...) VOV_LOG((level), "Encoder", __VA_ARGS__)

inline constexpr int kEncChannels = 9;
inline constexpr int kEncGroups = 6;
inline constexpr int kEncGroupSlots = 3;
// The ring's bytes are count x 352 and its semaphores count up to it.
inline constexpr int kEncMaxStreamCnt = 64;

struct EncChannel;

// One section of a stream as a reader sees it: 32 bytes.
struct EncPack {
	uint32_t offset;
	uint32_t length;
	int64_t timestamp;
	uint8_t frameEnd;
	uint8_t spare[3];
	int32_t nalType;
	int32_t sliceValue;
	uint8_t spare2[4];
};
static_assert(sizeof(EncPack) == 32);

// One entry of a channel's stream ring: 352 bytes on the camera.
struct EncStreamSlot {
	uint32_t phyAddr;
	uintptr_t virAddr;
	uint32_t streamSize;
	uint32_t seq;
	TBuffer *stream;
	TBuffer *source;
	uint32_t packCount;
	uint32_t spare;
	EncPack packs[10];
};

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

// The fields a creation starts from zero.
struct EncChannelData {
	AL_CodecEncode *codec;
	uint32_t srcFrameCnt;
	uint32_t srcFrameSize;
	AL_CodecFrame *srcFrameArray;
	int32_t releaseNum;
	int32_t releaseDen;
	AL_CodecFrame *releaseFrame;
	uint64_t encodingFrameCnt;
	uint64_t endencodeFrameCnt;
	uint64_t endrelaseFrameCnt;
	uint64_t streamSeq;
	EncChnAttr attr;
	EncChnStat stat;
	EncFrmRate inFrmRate;
	EncFrmRate setFrmRate;
	EncGopAttr setGopAttr;
	uint32_t maxStreamBits;
	uint32_t maxPictureBits;
	int32_t idrRequest;
	uint32_t stream_frame_size;
	EncStreamSlot *frame_streams;
	int32_t readIdx;
	int32_t writeIdx;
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
	plat::StoppableThread updateThread;
	plat::StoppableThread releaseThread;
	std::counting_semaphore<> releaseSem{0};
	std::mutex releaseMutex;
	std::mutex chnMutex;
	plat::UniqueFd eventFd;
};

extern EncChannel g_enc_channels[kEncChannels];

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

int channel_encoder_set_rc_param(TRCParam *rc, const EncAttrRcMode *attr);
int channel_encoder_init(EncChannel *chn);
int channel_encoder_exit(EncChannel *chn);

// The channel's two threads; the update thread ends once the library's queues end, the release
// thread at a stop and a post.
int enc_start_channel_threads(EncChannel *chn);
void enc_stop_channel_threads(EncChannel *chn);

int on_encoder_group_data_update(vov::Group *group, VBMFrame *frame);

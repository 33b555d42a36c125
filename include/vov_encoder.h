/* The encoder front end: nine encoder channels that take frames from six pipeline groups of the
 * "Encoder" device (at most three channels a group) and turn them into encoded streams through
 * the encoder library. */
#ifndef ZERCAM_VOV_ENCODER_H
#define ZERCAM_VOV_ENCODER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The window of the source frame to encode. */
typedef struct EncCrop {
	uint8_t enable;
	uint8_t spare[3];
	uint32_t left;
	uint32_t top;
	uint32_t width;
	uint32_t height;
} EncCrop;

typedef struct EncAttr {
	/* Bits 24..31: 0 AVC, 1 HEVC, 4 JPEG; the whole word is the library's profile code. */
	uint32_t eProfile;
	uint8_t uLevel;
	uint8_t uTier;
	uint16_t uWidth;
	uint16_t uHeight;
	uint8_t spare[2];
	uint32_t ePicFormat;
	uint32_t eEncOptions;
	uint32_t eEncTools;
	EncCrop crop;
} EncAttr;

enum {
	ENC_RC_MODE_FIXQP = 0,
	ENC_RC_MODE_CBR = 1,
	ENC_RC_MODE_VBR = 2,
	ENC_RC_MODE_CAPPED_VBR = 4,
	ENC_RC_MODE_CAPPED_QUALITY = 8,
};

typedef struct EncAttrFixQp {
	int16_t iInitialQP;
} EncAttrFixQp;

/* Bit rates in kbit/s, picture sizes in kbit. */
typedef struct EncAttrCbr {
	uint32_t uTargetBitRate;
	int16_t iInitialQP;
	int16_t iMinQP;
	int16_t iMaxQP;
	int16_t iIPDelta;
	int16_t iPBDelta;
	uint8_t spare[2];
	uint32_t eRcOptions;
	uint32_t uMaxPictureSize;
} EncAttrCbr;

typedef struct EncAttrVbr {
	uint32_t uTargetBitRate;
	uint32_t uMaxBitRate;
	int16_t iInitialQP;
	int16_t iMinQP;
	int16_t iMaxQP;
	int16_t iIPDelta;
	int16_t iPBDelta;
	uint8_t spare[2];
	uint32_t eRcOptions;
	uint32_t uMaxPictureSize;
} EncAttrVbr;

/* uMaxPSNR in dB. */
typedef struct EncAttrCappedVbr {
	uint32_t uTargetBitRate;
	uint32_t uMaxBitRate;
	int16_t iInitialQP;
	int16_t iMinQP;
	int16_t iMaxQP;
	int16_t iIPDelta;
	int16_t iPBDelta;
	uint8_t spare[2];
	uint32_t eRcOptions;
	uint32_t uMaxPictureSize;
	uint16_t uMaxPSNR;
} EncAttrCappedVbr;

typedef EncAttrCappedVbr EncAttrCappedQuality;

typedef struct EncAttrRcMode {
	uint32_t rcMode;
	union {
		EncAttrFixQp attrFixQp;
		EncAttrCbr attrCbr;
		EncAttrVbr attrVbr;
		EncAttrCappedVbr attrCappedVbr;
		EncAttrCappedQuality attrCappedQuality;
		uint8_t raw[32];
	};
} EncAttrRcMode;

/* Frames per second = frmRateNum / frmRateDen. */
typedef struct EncFrmRate {
	uint32_t frmRateNum;
	uint32_t frmRateDen;
} EncFrmRate;

typedef struct EncRcAttr {
	EncAttrRcMode attrRcMode;
	EncFrmRate outFrmRate;
} EncRcAttr;

typedef struct EncGopAttr {
	uint32_t uGopCtrlMode;
	uint16_t uGopLength;
	uint8_t uNumB;
	uint8_t spare0;
	uint32_t uMaxSameSenceCnt;
	uint8_t bEnableLT;
	uint8_t spare1[3];
	uint32_t uFreqLT;
	uint8_t bLTRC;
	uint8_t spare2[3];
} EncGopAttr;

/* 112 bytes on every build. */
typedef struct EncChnAttr {
	EncAttr encAttr;
	EncRcAttr rcAttr;
	EncGopAttr gopAttr;
} EncChnAttr;

/* 24 bytes. */
typedef struct EncChnStat {
	uint32_t registered;
	uint32_t queuedFrames;
	uint32_t freeStreamBytes;
	uint32_t readyStreams;
	uint32_t lastPackCount;
	uint32_t frameDone;
} EncChnStat;

/* One section of a stream: OFFSET bytes from the stream's virAddr, LENGTH bytes. 32 bytes. */
typedef struct EncPack {
	uint32_t offset;
	uint32_t length;
	/* The source frame's time stamp (µs). */
	int64_t timestamp;
	/* 1 on the section that ends the frame. */
	uint8_t frameEnd;
	uint8_t spare[3];
	int32_t nalType;
	/* -1 for parameter sets and the like, 1 or 2 for the picture. */
	int32_t sliceValue;
	uint8_t spare2[4];
} EncPack;

/* A stream as a reader gets it: packCount packs, contiguous from virAddr, valid until the stream
 * is released. 24 bytes on the camera. */
typedef struct EncStream {
	uint32_t phyAddr;
	uintptr_t virAddr;
	uint32_t streamSize;
	EncPack *pack;
	uint32_t packCount;
	uint32_t seq;
} EncStream;

int VOV_Encoder_CreateGroup(int encGroup);
int VOV_Encoder_DestroyGroup(int encGroup);
int VOV_Encoder_SetGroupSkip(int encGroup, int count);

/* Fills ATTR for a codec (eProfile) and rate-control mode with the defaults; bit rate in kbit/s. */
int VOV_Encoder_SetDefaultParam(EncChnAttr *chnAttr, uint32_t eProfile, uint32_t rcMode,
                                uint16_t uWidth, uint16_t uHeight, uint32_t frmRateNum,
                                uint32_t frmRateDen, uint32_t uGopLength, int32_t uMaxSameSenceCnt,
                                int32_t iInitialQP, uint32_t uTargetBitRate);
/* A JPEG channel created later shares SHARECHN's stream buffers (below 0: none). */
int VOV_Encoder_SetbufshareChn(int encChn, int shareChn);
int VOV_Encoder_CreateChn(int encChn, const EncChnAttr *attr);
int VOV_Encoder_DestroyChn(int encChn);
int VOV_Encoder_GetChnAttr(int encChn, EncChnAttr *attr);
int VOV_Encoder_RegisterChn(int encGroup, int encChn);
int VOV_Encoder_UnRegisterChn(int encChn);
int VOV_Encoder_StartRecvPic(int encChn);
int VOV_Encoder_StopRecvPic(int encChn);
/* Stream slots of a channel, set before it is created (0: the default). */
int VOV_Encoder_SetMaxStreamCnt(int encChn, int nrMaxStream);
int VOV_Encoder_GetMaxStreamCnt(int encChn, int *nrMaxStream);
int VOV_Encoder_SetFisheyeEnableStatus(int encChn, int enable);
int VOV_Encoder_GetFisheyeEnableStatus(int encChn, int *enable);
/* Takes the oldest stream not yet taken; with BLOCK waits until one is there, without it looks
 * a few times 10 ms apart. -1 when the channel is destroyed meanwhile. */
int VOV_Encoder_GetStream(int encChn, EncStream *stream, int block);
/* Gives a taken stream back; streams go back to the ring in the order they were taken. -1 for a
 * stream not taken, or taken back by the channel's destruction. */
int VOV_Encoder_ReleaseStream(int encChn, EncStream *stream);
/* Waits for a stream (TIMEOUTMS 0: without limit); 0, or -1 on time-out. */
int VOV_Encoder_PollingStream(int encChn, uint32_t timeoutMs);
int VOV_Encoder_Query(int encChn, EncChnStat *stat);
/* A descriptor readable while streams wait to be taken. */
int VOV_Encoder_GetFd(int encChn);
/* Takes and gives back the streams ready now, and asks for a key frame. */
int VOV_Encoder_FlushStream(int encChn);
int VOV_Encoder_RequestIDR(int encChn);
/* Frames the channel lost since its creation because every stream slot was in use (a reader
 * that keeps streams too long); 0, or -1 for a channel that does not exist or a null DROPPED. */
int VOV_Encoder_GetDropCount(int encChn, uint64_t *dropped);

/* Run-time changes of a created channel. The rate-control mode and the bit rate reach the library
 * at once; the frame rate and the GOP are wishes the next frame applies. Bit rates in kbit/s. */
int VOV_Encoder_GetChnAttrRcMode(int encChn, EncAttrRcMode *pstRcModeCfg);
/* Bit rates are held to what a stream buffer can carry; the largest picture stays the one fixed
 * at creation. */
int VOV_Encoder_SetChnAttrRcMode(int encChn, const EncAttrRcMode *pstRcModeCfg);
int VOV_Encoder_GetChnGopAttr(int encChn, EncGopAttr *pstGopAttr);
/* A change of uNumB alone waits for the next frame-rate or GOP-length change. */
int VOV_Encoder_SetChnGopAttr(int encChn, const EncGopAttr *pstGopAttr);
/* 1..65535 frames (also in the attribute), rounded up to whole seconds of the output rate. */
int VOV_Encoder_SetChnGopLength(int encChn, int iGopLength);
/* 0 AVC, 1 HEVC, 4 JPEG. */
int VOV_Encoder_GetChnEncType(int encChn, int *pEncType);
int VOV_Encoder_GetChnFrmRate(int encChn, EncFrmRate *pstFps);
/* At most the rate the channel was created with; the frames encoded are never more than the
 * frames arriving. */
int VOV_Encoder_SetChnFrmRate(int encChn, const EncFrmRate *pstFps);
/* Ignored in FixQP; the maximum counts only in the modes that have one. 0..2147483 kbit/s. */
int VOV_Encoder_SetChnBitRate(int encChn, int iTargetBitRate, int iMaxBitRate);
/* Non-zero: a frame to scale is scaled into its own buffer when it is large enough; zero: into
 * a buffer of the channel. */
int VOV_Encoder_SetChnResizeMode(int encChn, int en);
/* The share (NUM/DEN) of its encode time after which a frame still being written is released. */
int VOV_Encoder_SetFrameRelease(int encChn, int num, int den);
/* Memory pools of the encoder library's channels 0..31. */
int VOV_Encoder_SetPool(int chnNum, int poolId);
int VOV_Encoder_GetPool(int chnNum);

#ifdef __cplusplus
}
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
static_assert(sizeof(EncStream) == 24, "a stream record is 24 bytes on the camera");
#endif
#endif

#endif

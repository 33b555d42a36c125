/* The encoder library's settings of a channel, as the encoder front end fills them: the channel
 * parameters of its one layer with their rate-control and GOP parameters, and the stream-wide
 * choices around them. */
#ifndef ZERCAM_AL_ENC_SETTINGS_H
#define ZERCAM_AL_ENC_SETTINGS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Profile word: the codec in bits 24..31; AVC: profile_idc in bits 0..7 and constraint_set flag k
 * in bit 8 + k; HEVC: general_profile_idc in bits 0..7 and, for the range extensions (4), their
 * nine general constraint flags in bits 15..23. */
typedef uint32_t AL_EProfile;

#define AL_CODEC_AVC 0u
#define AL_CODEC_HEVC 1u
#define AL_CODEC_JPEG 4u
#define AL_GET_CODEC(eProfile) ((uint32_t)(eProfile) >> 24)

#define AL_PROFILE_AVC_BASELINE 66u
#define AL_PROFILE_AVC_MAIN 77u
#define AL_PROFILE_AVC_EXTENDED 88u
#define AL_PROFILE_AVC_HIGH 100u
#define AL_PROFILE_AVC_HIGH10 110u
#define AL_PROFILE_AVC_HIGH_422 122u
#define AL_PROFILE_AVC_C_BASELINE 578u
#define AL_PROFILE_AVC_HIGH10_INTRA 2158u
#define AL_PROFILE_AVC_HIGH_422_INTRA 2170u
#define AL_PROFILE_AVC_PROG_HIGH 4196u
#define AL_PROFILE_AVC_C_HIGH 12388u
#define AL_PROFILE_HEVC_MAIN 0x1000001u
#define AL_PROFILE_HEVC_MAIN10 0x1000002u
#define AL_PROFILE_HEVC_MAIN_STILL 0x1000003u
#define AL_PROFILE_JPEG 0x4000000u

/* Picture format word: luma bit depth in bits 0..3, chroma bit depth in bits 4..7, chroma mode
 * (AL_EChromaMode) in bits 8..11. */
typedef uint32_t AL_EPicFormat;

#define AL_PIC_FORMAT_420_8BITS 0x188u
#define AL_GET_CHROMA_MODE(ePicFormat) (((uint32_t)(ePicFormat) >> 8) & 0xFu)
#define AL_GET_BITDEPTH_LUMA(ePicFormat) ((uint32_t)(ePicFormat)&0xFu)
#define AL_GET_BITDEPTH_CHROMA(ePicFormat) (((uint32_t)(ePicFormat) >> 4) & 0xFu)

typedef struct {
	/* 0 constant QP, 1 CBR, 2 VBR, 3 low latency, 4 capped VBR, 8 capped quality, 63. */
	uint32_t eRCMode;
	/* In 90 kHz ticks. */
	uint32_t uInitialRemDelay;
	uint32_t uCPBSize;
	/* Frames per second = uFrameRate x 1000 / uClkRatio. */
	uint16_t uFrameRate;
	uint16_t uClkRatio;
	/* Bits per second. */
	uint32_t uTargetBitRate;
	uint32_t uMaxBitRate;
	/* -1: chosen by the library. */
	int16_t iInitialQP;
	int16_t iMinQP;
	int16_t iMaxQP;
	/* -1: the default. */
	int16_t uIPDelta;
	int16_t uPBDelta;
	uint8_t bUseGoldenRef;
	int16_t uPGoldenDelta;
	int16_t uGoldenRefFrequency;
	uint32_t eOptions;
	/* Pixels per picture, for the capped modes. */
	uint32_t uNumPel;
	uint16_t uMaxPSNR;
	uint16_t uMaxPelVal;
	/* By picture type; 0: no limit. */
	uint32_t pMaxPictureSize[3];
} TRCParam;

typedef struct {
	/* 2 the default pattern, 4 pyramidal, 8, 9 low-delay B, 16, 32. */
	uint32_t eMode;
	uint16_t uGopLength;
	uint8_t uNumB;
	uint8_t uFreqGoldenRef;
	/* 0x7FFFFFFF: no periodic IDR. */
	uint32_t uFreqIDR;
	uint8_t bEnableLT;
	uint8_t bLTRC;
	uint32_t uFreqLT;
	uint32_t eGdrMode;
	int8_t tempDQP[4];
} TGopParam;

struct AL_t_Watermark;

typedef struct {
	int32_t iLayerID;
	uint16_t uEncWidth;
	uint16_t uEncHeight;
	uint16_t uSrcWidth;
	uint16_t uSrcHeight;
	/* 0: progressive. */
	uint32_t eVideoMode;
	AL_EPicFormat ePicFormat;
	/* Source storage: 0 raster, 4 and 5 64x4 tiles, 6 and 7 32x4 tiles; 5 and 7 compressed. */
	uint32_t eSrcMode;
	uint8_t uSrcBitDepth;
	AL_EProfile eProfile;
	/* Level x 10: 51 is level 5.1. */
	uint8_t uLevel;
	uint8_t uTier;
	uint32_t uSpsParam;
	uint32_t uPpsParam;
	uint32_t eEncOptions;
	uint32_t eEncTools;
	int8_t iBetaOffset;
	int8_t iTcOffset;
	int8_t iCbSliceQpOffset;
	int8_t iCrSliceQpOffset;
	int8_t iCbPicQpOffset;
	int8_t iCrPicQpOffset;
	uint8_t uCuQPDeltaDepth;
	uint8_t uCabacInitIdc;
	/* 0: chosen by the scheduler. */
	uint8_t uNumCore;
	uint16_t uSliceSize;
	uint16_t uNumSlices;
	uint16_t uClipHrzRange;
	uint16_t uClipVrtRange;
	/* Motion-search ranges; -1: the codec's default. */
	int16_t pMeRange[2][2];
	/* Sizes as log2. */
	uint8_t uMaxCuSize;
	uint8_t uMinCuSize;
	uint8_t uMaxTuSize;
	uint8_t uMinTuSize;
	uint8_t uMaxTransfoDepthIntra;
	uint8_t uMaxTransfoDepthInter;
	/* 0 CAVLC, 1 CABAC. */
	uint32_t eEntropyMode;
	uint32_t eWPMode;
	uint8_t bUseGMV;
	uint8_t LossLess;
	uint16_t RestartInterval;
	uint8_t AspectRatioUnit;
	uint16_t X_Density;
	uint16_t Y_Density;
	uint8_t uSRDThreshold;
	TRCParam tRCParam;
	TGopParam tGopParam;
	uint8_t bSubframeLatency;
	/* 0, 1 the built-in table, 2, 3 (resolved at channel creation), 0x80 the table of
	 * "./Lambdas.hex". */
	uint32_t eLdaCtrlMode;
	int32_t LdaFactors[6];
	int8_t MaxNumMergeCand;
	uint32_t bEnableWatermark;
	struct AL_t_Watermark *pWatermark;
} TEncChanParam;

typedef struct {
	TEncChanParam tChParam[1];
	uint8_t bEnableAUD;
	uint32_t eEnableFillerData;
	/* Bit 3 mastering display, bit 4 content light level; 0xFFFFFFFF all. */
	uint32_t uEnableSEI;
	uint32_t eAspectRatio;
	uint32_t eColourDescription;
	uint32_t eTransferCharacteristics;
	uint32_t eColourMatrixCoeffs;
	uint32_t eScalingList;
	uint8_t bDependentSlice;
	uint8_t bDisIntra;
	uint8_t bForceLoad;
	uint16_t uClipHrzRange;
	uint16_t uClipVrtRange;
	int32_t eQpCtrlMode;
	int32_t eQpTableMode;
	int32_t NumView;
	int32_t NumLayer;
	uint8_t ScalingList[4][6][64];
	uint8_t SclFlag[4][6];
	uint8_t DcCoeff[8];
	uint8_t DcCoeffFlag[8];
	uint8_t bEnableWatchdog;
} TEncSettings;

#ifdef __cplusplus
}
#endif

#endif

/* The slice parameters of one hardware job and their place in the cores' command words. Every
 * packed field goes through one table that drives both the packers and the unpackers, so the two
 * directions cannot drift apart; the packers change only the bits they own. */
#ifndef ZERCAM_ALCODEC_ENC_SLICE_PARAM_H
#define ZERCAM_ALCODEC_ENC_SLICE_PARAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Words of one slice's command block. */
#define AL_CMD_BLOCK_WORDS 128

/* The references of the slice and of its co-located picture. */
typedef struct {
	int32_t RefAPoc;
	uint8_t RefIdxA;
	uint8_t RefALongTerm;
	uint8_t RefAPresent;
	int32_t RefBPoc;
	uint8_t RefIdxB;
	uint8_t RefBLongTerm;
	uint8_t RefBPresent;
	int32_t ColPoc;
	uint8_t ColRefIdx;
	int32_t ColL0RefPoc;
	int32_t ColL1RefPoc;
} TSliceRefParam;

/* What the hardware rate control reads when RcWordsEnable is set; the meaning lies in the core. */
typedef struct {
	/* 1 to 64 and 1 to 1024. */
	uint8_t NumA;
	uint16_t NumB;
	/* Read back only: the packer leaves its bits to whoever wrote the block. */
	uint8_t Value20;
	/* Six flags, bit n at word bit 26 + n. */
	uint8_t Flags20;
	uint32_t Size21;
	uint8_t Mode21;
	uint8_t Flags21;
	uint32_t Size22;
	/* Multiples of 32768 from 32768 to 256 x 32768. */
	uint32_t Value22;
	uint8_t Qp23[4];
	/* A multiple of 8. */
	uint32_t Value24;
	uint8_t Byte24;
	uint8_t Flags24;
} TSliceRcParam;

typedef struct {
	uint8_t MinTuSize;
	uint8_t MaxTuSize;
	uint8_t MinCuSize;
	uint8_t MaxCuSize;
	/* 0 AVC, 1 HEVC; 3 selects AltFlag in place of ColFromL0. */
	uint32_t Codec;
	uint8_t LastSlice;
	/* 8-pixel units. */
	uint16_t PicWidth;
	uint16_t PicHeight;
	uint8_t CuQpDeltaDepth;
	uint8_t MaxNumMergeCand;
	uint8_t CabacInitIdc;
	uint8_t EntropyMode;
	uint8_t UseAllCores;
	uint32_t SrcMode;
	uint8_t OptBit5;
	uint8_t LumaBitDepth;
	uint8_t ChromaBitDepth;
	uint32_t ChromaMode;
	uint8_t ColFromL0;
	uint8_t FrameFlag3;
	uint8_t ToolBit11;
	uint8_t TmvpEnable;
	uint8_t ToolBit7;
	uint8_t OptBit13;
	int8_t CbSliceQpOffset;
	int8_t CrSliceQpOffset;
	uint8_t SliceQp;
	uint8_t AltFlag;
	uint8_t OptBit18;
	uint8_t WppEnable;
	uint8_t TileEnable;
	/* 0 B, 1 P, 2 I. */
	uint32_t SliceType;
	uint8_t PicFlag8;
	uint8_t FrameFlag4;
	int8_t TcOffset;
	int8_t BetaOffset;
	uint8_t DisableLoopFilter;
	uint8_t LfAcrossSlices;
	uint8_t CoreIdx;
	uint32_t SliceFirstLcu;
	uint8_t NumRefIdxL1Minus1;
	uint8_t NumRefIdxL0Minus1;
	uint32_t SliceLastLcu;
	uint8_t L0IsLongTerm;
	uint8_t L1IsLongTerm;
	uint16_t TileWidth;
	uint16_t SliceNumRows;
	uint8_t TileFlag24;
	uint8_t TileFlag25;
	uint8_t TileFlag26;
	uint8_t TileFlag27;
	uint8_t TileFlag28;
	uint8_t ToolBit4;
	uint32_t CoreFirstLcu;
	/* Pixels, multiples of 8 from 8 to 64. */
	uint16_t SearchRangeX;
	uint16_t SearchRangeY;
	uint8_t OptBit1;
	int8_t CbPicQpOffset;
	int8_t CrPicQpOffset;
	uint8_t LowDelay;
	uint8_t ColRefInL0;
	uint8_t ColRefL0IsLongTerm;
	uint8_t ColRefL1IsLongTerm;
	uint8_t RcWordsEnable;
	uint8_t Flag100;
	uint8_t Flag101;
	uint8_t ToolBit6;
	uint8_t Flag103;
	uint8_t uUnpacked;
	uint8_t NotOptBit6;
	uint8_t NotOptBit7;
	uint8_t OptBit0;
	uint8_t FrameFlag0;
	uint8_t OptBit3;
	uint8_t Flag110;
	uint8_t OptBit2;
	uint8_t Flag112;
	uint8_t ToolBit5;
	uint8_t Flag114;
	uint16_t MaxLcuBits;
	/* 10 bits: the size of the slice header written in front of the slice data. */
	uint16_t Enc2Value;
	uint16_t TileFirstCol;
	uint16_t TileCols;
	uint8_t NumCore;
	uint8_t NotFirstCore;
	uint8_t NotLastCore;
	int32_t Poc;
	TSliceRefParam Ref;
	/* Multiples of 64 and of 8. */
	uint16_t MeWindowX;
	uint16_t MeWindowY;
	uint8_t OptBit17;
	TSliceRcParam Rc;
	uint16_t SliceSize;
	uint8_t SliceSizeMargin;
	uint32_t FrameModeA;
	uint16_t FrameValueA;
	uint8_t EncFlag246;
	uint8_t Transform8x8;
	/* The last header bits of a CAVLC slice that the core writes itself, right-aligned. */
	uint8_t HdrTailBits;
	uint32_t NumLcu;
	uint32_t HdrTailData;
	uint16_t LcuWidth;
	uint16_t LcuHeight;
	uint8_t MaxBitDepth;
	uint8_t uZero;
	uint8_t UseGmv;
	int16_t GmvL0X;
	int16_t GmvL0Y;
	int16_t GmvL1X;
	int16_t GmvL1Y;
	uint8_t SrdFlag;
	uint8_t SrdValue;
	/* Written by the slice-header writers. */
	uint32_t NalUnitType;
} TSliceParam;

typedef struct {
	uint8_t uOne;
	uint8_t LossLess;
	uint16_t RestartInterval;
	uint8_t AspectRatioUnit;
	uint8_t NumComponents;
	uint32_t ChromaMode;
	/* Pixels. */
	uint16_t Width;
	uint16_t Height;
	uint16_t X_Density;
	uint16_t Y_Density;
	uint16_t Pitch;
} TJpegParam;

/* One entry of a slice's buffer table: the hardware addresses of a buffer's planes (luma or the
 * only plane, then chroma); the other two words belong to the table's owner. */
typedef struct {
	uint32_t uOwner0;
	uint32_t uPhysAddr;
	uint32_t uPhysAddrC;
	uint32_t uOwner3;
} TSliceBufDesc;

/* Entries of the buffer table the packers read. */
#define AL_SLICE_BUF_SRC_MAP 1
#define AL_SLICE_BUF_REF_A_MAP 3
#define AL_SLICE_BUF_REF_B_MAP 4
#define AL_SLICE_BUF_REC_MAP 5
#define AL_SLICE_BUF_STREAM 8
#define AL_SLICE_BUF_SRD 9
#define AL_SLICE_BUF_ENTRIES 10

void SliceParamToCmdRegsEnc1(const TSliceParam *pSP, uint32_t *pCmdRegs,
                             const TSliceBufDesc *pBufs);
void SliceParamToCmdRegsEnc2(const TSliceParam *pSP, uint32_t *pCmdRegs);
void JpegParamToCtrlRegs(const TJpegParam *pJP, uint32_t *pCmdRegs);
/* Fields without a place in the words (ColRefIdx, NalUnitType, AltFlag unless Codec is 3) keep
 * their value. */
void CmdRegsEnc1ToSliceParam(const uint32_t *pCmdRegs, TSliceParam *pSP);
/* The Enc2 words describe AVC slices only: their width is in macroblocks. */
void CmdRegsEnc2ToSliceParam(const uint32_t *pCmdRegs, TSliceParam *pSP);
void CtrlRegsToJpegParam(const uint32_t *pCmdRegs, TJpegParam *pJP);

typedef struct {
	uint32_t uWidth;
	uint32_t uHeight;
} TPicDim8;

/* The picture size of an Enc1 block, in 8-pixel units. */
TPicDim8 *GetPicDimFromCmdRegsEnc1(TPicDim8 *pDim, const uint32_t *pCmdRegs);

#ifdef __cplusplus
}
#endif

#endif

/* The sizes of the buffers a channel allocates for the hardware, as functions of the picture size,
 * its format and the channel's layout. Every size is computed in 64 bits; a size beyond 32 bits
 * saturates at 0xFFFFFFFF, which no allocation can satisfy. */
#ifndef ZERCAM_ALCODEC_ENC_BUFFERS_H
#define ZERCAM_ALCODEC_ENC_BUFFERS_H

#include <stdbool.h>
#include <stdint.h>

#include "al_pic_format.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Blocks of N x N pixels covering the picture. */
uint32_t GetNumBlocks64(int iWidth, int iHeight);
uint32_t GetNumBlocks32(int iWidth, int iHeight);
uint32_t GetNumBlocks16(int iWidth, int iHeight);
uint32_t GetNumBlocks(int iWidth, int iHeight, uint8_t uLog2BlockSize);

/* Bounds of a coded picture. */
uint32_t AL_GetMaxPictureBytes(int iWidth, int iHeight, AL_EChromaMode eChromaMode,
                               uint8_t uBitDepth);
uint32_t AL_GetMaxPictureBytesHevc(int iWidth, int iHeight, AL_EChromaMode eChromaMode,
                                   uint8_t uBitDepth);
/* The smallest stream buffer the codec accepts. */
uint32_t AL_GetMaxNalSize(int iWidth, int iHeight, AL_EChromaMode eChromaMode, uint8_t uBitDepth);
uint32_t AL_GetMaxNalSizeByCodec(uint32_t uCodec, int iWidth, int iHeight,
                                 AL_EChromaMode eChromaMode, uint8_t uBitDepth, int iLevel,
                                 int iProfile);

/* Work buffers of a channel. */
uint32_t AL_GetAllocSizeEP1(void);
uint32_t AL_GetAllocSizeEP2(int iWidth, int iHeight, uint32_t uCodec);
uint32_t AL_GetAllocSizeEP3(void);
uint32_t AL_GetAllocSizeEP3PerCore(void);
uint32_t AL_GetAllocSizeSRD(int iWidth, int iHeight, uint8_t uLog2MaxCuSize);
uint32_t AL_GetAllocSize_MV(int iWidth, int iHeight, uint8_t uLog2MaxCuSize, uint32_t uCodec);
uint32_t GetLcuCompDataSize(int iLcuSize, uint8_t uBitDepth, AL_EChromaMode eChromaMode,
                            bool bIsMultiCore);
uint32_t AL_GetAllocSize_CompData(int iWidth, int iHeight, int iLcuSize, uint8_t uBitDepth,
                                  AL_EChromaMode eChromaMode, bool bIsMultiCore);
uint32_t AL_GetAllocSize_CompMap(int iWidth, int iHeight, int iLcuSize, int iNumCore,
                                 bool bIsMultiCore);
/* The stream-size table of slices cut by rows (WPP): per core and slice, a word per row. */
uint32_t AL_GetAllocSize_SliceRows(int iLcuRows, int iNumSlices, int iNumCore);
/* The stream-size table of slices cut by size: per slice and core, a word per LCU of the core's
 * share and 128 bytes more. */
uint32_t AL_GetAllocSize_SliceLcus(int iWidth, int iHeight, int iNumSlices, int iNumCore,
                                   uint8_t uLog2MaxCuSize);

/* Source frames, by the channel's source mode (eSrcMode). */
AL_EFbStorageMode AL_GetSrcStorageMode(uint32_t eSrcMode);
bool AL_IsSrcCompressed(uint32_t eSrcMode);
int AL_EncGetMinPitch(int iWidth, uint8_t uBitDepth, AL_EFbStorageMode eStorageMode);
int AL_EncGetMinPitchAlias(int iWidth, uint8_t uBitDepth, AL_EFbStorageMode eStorageMode);
uint32_t AL_GetAllocSizeSrc_Y(uint32_t eSrcMode, int iPitch, int iHeight);
uint32_t GetChromaAllocSize(AL_EChromaMode eChromaMode, uint32_t uLumaSize);
uint32_t AL_GetAllocSizeSrc_UV(uint32_t eSrcMode, int iPitch, int iHeight,
                               AL_EChromaMode eChromaMode);
uint32_t AL_GetAllocSizeSrc_MapY(int iWidth, int iHeight, uint32_t eSrcMode);
uint32_t AL_GetAllocSizeSrc_MapUV(int iWidth, int iHeight, uint32_t eSrcMode,
                                  AL_EChromaMode eChromaMode);
uint32_t AL_GetAllocSizeSrc(int iWidth, int iHeight, uint8_t uBitDepth, AL_EChromaMode eChromaMode,
                            uint32_t eSrcMode);

#ifdef __cplusplus
}
#endif

#endif

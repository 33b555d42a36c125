/*
 * Builds the picture descriptions the encoder uses for source and reconstructed pictures, and
 * turns such descriptions into FourCCs after checking the layout. The reconstructed side reuses
 * the source builder with the storage mode fixed to 64x4 tiles.
 */
#include "src/vov/video/alcodec/lib_common_enc/ip_enc_fourcc.h"

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

AL_EChromaOrder hardware_order(AL_EChromaMode eChromaMode)
{
	return eChromaMode == AL_CHROMA_MONO ? AL_C_ORDER_NO_CHROMA : AL_C_ORDER_SEMIPLANAR;
}

} // namespace

extern "C" {

void AL_EncGetSrcPicFormat(TPicFormat *pPicFormat, AL_EChromaMode eChromaMode, uint8_t uBitDepth,
                           AL_EFbStorageMode eStorageMode, bool bCompressed)
{
	*pPicFormat = TPicFormat{uint32_t(eChromaMode),  uBitDepth,
	                         uint32_t(eStorageMode), uint32_t(hardware_order(eChromaMode)),
	                         uint8_t(bCompressed),   0};
}

TFourCC AL_EncGetSrcFourCC(TPicFormat picFmt)
{
	// Monochrome passes with whatever chroma order it carries; other modes must be semi-planar, as
	// AL_EncGetSrcPicFormat makes them.
	AL_Assert(picFmt.eChromaMode == AL_CHROMA_MONO ||
	          picFmt.eChromaOrder == AL_C_ORDER_SEMIPLANAR);
	return AL_GetFourCC(picFmt);
}

void AL_EncGetRecPicFormat(TPicFormat *pPicFormat, AL_EChromaMode eChromaMode, uint8_t uBitDepth,
                           bool bCompressed)
{
	AL_EncGetSrcPicFormat(pPicFormat, eChromaMode, uBitDepth, AL_FB_TILE_64x4, bCompressed);
}

TFourCC AL_GetRecFourCC(TPicFormat picFmt)
{
	// Only the tiling is checked here; the chroma order is taken as given.
	AL_Assert(picFmt.eStorageMode == AL_FB_TILE_64x4);
	return AL_GetFourCC(picFmt);
}
}

/*
 * Computes how large the encoder's buffers must be: coded stream, QP table, motion vectors,
 * compressed reference data, slice tables and source pictures. Most sizes start from a count of
 * square blocks in which a partly covered block counts as whole. The helpers at the top work in 64
 * bits, and the exported functions narrow the result once at the end, so an oversized picture
 * yields the largest 32-bit value and not a small wrapped one. Source sizes build on each other:
 * the storage mode sets the luma size, and chroma and map sizes follow from that.
 */
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"

#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_common/buf_common.h"
#include "src/vov/video/alcodec/lib_common/fbc_map_size.h"
#include "src/vov/video/alcodec/lib_common/levels_limit.h"
#include "src/vov/video/alcodec/lib_common/size_math.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

using alcodec::align_up;
using alcodec::ceil_div;
using alcodec::saturate32;
using alcodec::side;

// Each side is rounded up on its own: 1920x1080 in 16x16 blocks is 120 x 68 = 8160. A side of zero
// or less gives 0 blocks. The assertion keeps the shift within range.
uint64_t blocks(int iWidth, int iHeight, unsigned uLog2BlockSize)
{
	AL_Assert(uLog2BlockSize < 32);
	uint64_t uBlock = uint64_t(1) << uLog2BlockSize;
	return ceil_div(side(iWidth), uBlock) * ceil_div(side(iHeight), uBlock);
}

// Samples of a 32x32 block with its chroma.
uint64_t samples32(AL_EChromaMode eChromaMode)
{
	switch (eChromaMode) {
	case AL_CHROMA_MONO:
		return 1024;
	case AL_CHROMA_4_2_0:
		return 1536;
	case AL_CHROMA_4_2_2:
		return 2048;
	case AL_CHROMA_4_4_4:
		return 3072;
	}
	AL_Assert(0);
	return 0;
}

// The part in brackets is a byte budget per 64x64 block, rounded up. For 8-bit 4:2:0 it is 8 x
// 1536 x 7 / 48 = 1792, so 1920x1080 with its 510 blocks gets 913920 bytes.
uint64_t max_picture_bytes(int iWidth, int iHeight, AL_EChromaMode eChromaMode, uint8_t uBitDepth)
{
	return blocks(iWidth, iHeight, 6) * ((uBitDepth * samples32(eChromaMode) * 7 + 47) / 48);
}

// Same scheme with a larger share: 8-bit 4:2:0 gets 8 x 1536 x 5 / 24 = 2560 bytes per 64x64
// block.
uint64_t max_picture_bytes_hevc(int iWidth, int iHeight, AL_EChromaMode eChromaMode,
                                uint8_t uBitDepth)
{
	return blocks(iWidth, iHeight, 6) * ((uBitDepth * samples32(eChromaMode) * 5 + 23) / 24);
}

// Slice headers and their start codes.
constexpr uint64_t kHeaderBytes = 512;

// In a tiled mode one pitch covers several lines, so pitch x height counts each byte more than
// once and is divided by that number of lines.
uint64_t src_luma(uint32_t eSrcMode, int iPitch, int iHeight)
{
	return side(iPitch) * side(iHeight) /
	       uint64_t(AL_GetNumLinesInPitch(AL_GetSrcStorageMode(eSrcMode)));
}

// Covers both chroma components together. Monochrome, 4:2:0 and 4:2:2 are the modes accepted here;
// others reach the assertion.
uint64_t chroma_alloc(AL_EChromaMode eChromaMode, uint64_t uLumaSize)
{
	switch (eChromaMode) {
	case AL_CHROMA_MONO:
		return 0;
	case AL_CHROMA_4_2_0:
		return uLumaSize / 2;
	case AL_CHROMA_4_2_2:
		return uLumaSize;
	default:
		AL_Assert(0);
		return 0;
	}
}

uint64_t src_map_luma(int iWidth, int iHeight, uint32_t eSrcMode)
{
	// Zero for an uncompressed source lets callers add the map size without testing the mode
	// themselves.
	if (!AL_IsSrcCompressed(eSrcMode))
		return 0;
	return AL_GetFbcMapSize(AL_CHROMA_MONO, iWidth, iHeight, AL_GetSrcStorageMode(eSrcMode));
}

} // namespace

extern "C" {

uint32_t GetNumBlocks64(int iWidth, int iHeight)
{
	return saturate32(blocks(iWidth, iHeight, 6));
}

uint32_t GetNumBlocks32(int iWidth, int iHeight)
{
	return saturate32(blocks(iWidth, iHeight, 5));
}

uint32_t GetNumBlocks16(int iWidth, int iHeight)
{
	return saturate32(blocks(iWidth, iHeight, 4));
}

uint32_t GetNumBlocks(int iWidth, int iHeight, uint8_t uLog2BlockSize)
{
	return saturate32(blocks(iWidth, iHeight, uLog2BlockSize));
}

uint32_t AL_GetMaxPictureBytes(int iWidth, int iHeight, AL_EChromaMode eChromaMode,
                               uint8_t uBitDepth)
{
	return saturate32(max_picture_bytes(iWidth, iHeight, eChromaMode, uBitDepth));
}

uint32_t AL_GetMaxPictureBytesHevc(int iWidth, int iHeight, AL_EChromaMode eChromaMode,
                                   uint8_t uBitDepth)
{
	return saturate32(max_picture_bytes_hevc(iWidth, iHeight, eChromaMode, uBitDepth));
}

uint32_t AL_GetMaxNalSize(int iWidth, int iHeight, AL_EChromaMode eChromaMode, uint8_t uBitDepth)
{
	// Budgets one header per 16 lines, plus one more below. For 1920x1080 in 8-bit 4:2:0 that is
	// 913920 + 68 x 512 + 512 = 949248, already a multiple of 32.
	uint64_t uSliceHeaders = kHeaderBytes * ceil_div(side(iHeight), 16);
	return saturate32(align_up(max_picture_bytes(iWidth, iHeight, eChromaMode, uBitDepth) +
	                                   uSliceHeaders + kHeaderBytes,
	                           32));
}

// Unlike AL_GetMaxNalSize, this takes the number of slice headers from the level's slice limit for
// HEVC and AVC, not from the picture height; JPEG gets a fixed two header allowances.
uint32_t AL_GetMaxNalSizeByCodec(uint32_t uCodec, int iWidth, int iHeight,
                                 AL_EChromaMode eChromaMode, uint8_t uBitDepth, int iLevel,
                                 int iProfile)
{
	uint64_t uSize = 0;
	switch (uCodec) {
	case AL_CODEC_HEVC:
		uSize = max_picture_bytes_hevc(iWidth, iHeight, eChromaMode, uBitDepth) +
		        kHeaderBytes + kHeaderBytes * AL_HEVC_GetMaxNumberOfSlices(iLevel);
		break;
	case AL_CODEC_AVC: {
		// The most slices of the level at 60 pictures per second.
		uint64_t uSlices = AL_AVC_GetMaxNumberOfSlices(iProfile, iLevel, 1000, 120000, 200);
		uSize = max_picture_bytes(iWidth, iHeight, eChromaMode, uBitDepth) + kHeaderBytes +
		        kHeaderBytes * uSlices;
		break;
	}
	case AL_CODEC_JPEG:
		uSize = max_picture_bytes(iWidth, iHeight, eChromaMode, uBitDepth) +
		        2 * kHeaderBytes;
		break;
	default:
		AL_Assert(0);
	}
	return saturate32(align_up(uSize, 32));
}

uint32_t AL_GetAllocSizeEP1(void)
{
	return 25600;
}

uint32_t AL_GetAllocSizeEP2(int iWidth, int iHeight, uint32_t uCodec)
{
	// A 64-byte header, then one QP byte per macroblock or eight per 32x32 block.
	switch (uCodec) {
	case AL_CODEC_AVC:
	case AL_CODEC_JPEG:
		// For 1920x1080 the 8160 macroblock bytes round up to 8192, and the header makes 8256. The
		// header is added after rounding, so the total itself is not a multiple of 128.
		return saturate32(align_up(blocks(iWidth, iHeight, 4), 128) + 64);
	case AL_CODEC_HEVC:
		// 1920x1080 has 60 x 34 = 2040 blocks, so 16320 bytes round up to 16384 and the total is
		// 16448.
		return saturate32(align_up(8 * blocks(iWidth, iHeight, 5), 128) + 64);
	default:
		AL_Assert(0);
		return 0;
	}
}

uint32_t AL_GetAllocSizeEP3(void)
{
	return 5248;
}

uint32_t AL_GetAllocSizeEP3PerCore(void)
{
	return 5152;
}

uint32_t AL_GetAllocSizeSRD(int iWidth, int iHeight, uint8_t uLog2MaxCuSize)
{
	AL_Assert(uLog2MaxCuSize < 32);
	uint64_t uLcu = uint64_t(1) << uLog2MaxCuSize;
	// The width is rounded to 32 before LCUs are counted, which matters for 16x16 LCUs: a width of
	// 1900 takes 120 columns, not 119. Each LCU then gets one byte per 4x4 block, 256 for an LCU
	// of 64.
	uint64_t uLcus = ceil_div(align_up(side(iWidth), 32), uLcu) * ceil_div(side(iHeight), uLcu);
	return saturate32(uLcus * (uLcu / 4) * (uLcu / 4));
}

// All three cases count in units of 16 bytes per 16x16 block, so a 32x32 block weighs 4 and a
// 64x64 block 16. Codecs other than HEVC take twice as many units, and 16 more units are added at
// the end. 1920x1080 HEVC with 64x64 blocks needs 16 x (16 x 510 + 16) = 130816 bytes.
uint32_t AL_GetAllocSize_MV(int iWidth, int iHeight, uint8_t uLog2MaxCuSize, uint32_t uCodec)
{
	uint64_t uFactor = uCodec == AL_CODEC_HEVC ? 1 : 2;
	switch (uLog2MaxCuSize) {
	case 4:
		return saturate32(16 * (blocks(iWidth, iHeight, 4) * uFactor + 16));
	case 5:
		return saturate32(16 * (4 * blocks(iWidth, iHeight, 5) * uFactor + 16));
	case 6:
		return saturate32(16 * (16 * blocks(iWidth, iHeight, 6) * uFactor + 16));
	default:
		AL_Assert(0);
		return 0;
	}
}

uint32_t GetLcuCompDataSize(int iLcuSize, uint8_t uBitDepth, AL_EChromaMode eChromaMode,
                            bool bIsMultiCore)
{
	if (!bIsMultiCore)
		return 1312;
	uint64_t uSamples = side(iLcuSize) * side(iLcuSize) * uBitDepth;
	// The chroma adds a sixteenth of the samples' bits per step of its mode.
	uint64_t uChroma = uint64_t(eChromaMode) * (uSamples / 16);
	// An LCU of 64 at 8 bits with a chroma mode value of 1 gives 4096 + 2048 + 20 = 6164, rounded
	// up to 6176.
	return saturate32(align_up(uSamples / 8 + uChroma + 20, 32));
}

uint32_t AL_GetAllocSize_CompData(int iWidth, int iHeight, int iLcuSize, uint8_t uBitDepth,
                                  AL_EChromaMode eChromaMode, bool bIsMultiCore)
{
	// The per-LCU size is multiplied by the number of 16x16 blocks whatever the LCU size is. The
	// block count is 64-bit, so the product is too and saturates correctly.
	return saturate32(blocks(iWidth, iHeight, 4) *
	                  GetLcuCompDataSize(iLcuSize, uBitDepth, eChromaMode, bIsMultiCore));
}

uint32_t AL_GetAllocSize_CompMap(int iWidth, int iHeight, int iLcuSize, int iNumCore,
                                 bool bIsMultiCore)
{
	// A single core needs 16 bytes per 16x16 block and ignores the LCU size, which is why the
	// assertion on it comes only afterwards, ahead of the division.
	if (!bIsMultiCore)
		return saturate32(align_up(16 * blocks(iWidth, iHeight, 4), 32));
	AL_Assert(iLcuSize > 0);
	// Each core gets 32 bytes per LCU row: 1080 lines with LCUs of 64 are 17 rows, so 4 cores need
	// 2176 bytes.
	return saturate32(side(iNumCore) * ceil_div(side(iHeight), uint64_t(iLcuSize)) * 32);
}

uint32_t AL_GetAllocSize_SliceRows(int iLcuRows, int iNumSlices, int iNumCore)
{
	// Both values are divisors below, so neither may be zero.
	AL_Assert(iNumSlices > 0 && iNumCore > 0);
	uint64_t uSlices = uint64_t(iNumSlices);
	uint64_t uCores = uint64_t(iNumCore);
	// The most rows one core writes in one slice, as the stream-size table offsets count them.
	uint64_t uCoreRows = (ceil_div(side(iLcuRows), uSlices) + 2 * uCores - 2) / uCores;
	// Four bytes per row, with each core's part of a slice padded to 128. For 68 rows, 1 slice and
	// 4 cores, a core has (68 + 8 - 2) / 4 = 18 rows, so 72 bytes become 128 and the total is 512.
	return saturate32(uCores * uSlices * align_up(4 * uCoreRows, 128));
}

uint32_t AL_GetAllocSize_SliceLcus(int iWidth, int iHeight, int iNumSlices, int iNumCore,
                                   uint8_t uLog2MaxCuSize)
{
	uint64_t uLcus = blocks(iWidth, iHeight, uLog2MaxCuSize);
	// Each core's area of a slice starts 128 bytes after the one before, and a core's share
	// rounds up by one LCU: the areas of the last slice's last core end below
	// 4 x (LCUs + 32 x slices x cores + 1).
	uint64_t uAreas = 4 * (uLcus + 32 * side(iNumSlices) * side(iNumCore) + 1);
	// The buffer must satisfy two layouts, so the larger one decides. With 510 LCUs and 4 cores, 8
	// slices need 6140 bytes of areas and the 32 bytes per LCU win with 16320; 32 slices need
	// 18428, which rounds up to 18432.
	return saturate32(align_up(std::max(uAreas, 32 * uLcus), 32));
}

// Modes come in pairs of the same tile shape, an uncompressed one and a compressed one; unlisted
// modes are treated as raster.
AL_EFbStorageMode AL_GetSrcStorageMode(uint32_t eSrcMode)
{
	switch (eSrcMode) {
	case 4:
	case 5:
		return AL_FB_TILE_64x4;
	case 6:
	case 7:
		return AL_FB_TILE_32x4;
	default:
		return AL_FB_RASTER;
	}
}

// Must stay in step with AL_GetSrcStorageMode: 5 is the compressed form of the 64x4 tiles and 7
// that of the 32x4 tiles.
bool AL_IsSrcCompressed(uint32_t eSrcMode)
{
	return eSrcMode == 5 || eSrcMode == 7;
}

int AL_EncGetMinPitch(int iWidth, uint8_t uBitDepth, AL_EFbStorageMode eStorageMode)
{
	return ComputeRndPitch(iWidth, uBitDepth, eStorageMode, 16);
}

int AL_EncGetMinPitchAlias(int iWidth, uint8_t uBitDepth, AL_EFbStorageMode eStorageMode)
{
	return AL_EncGetMinPitch(iWidth, uBitDepth, eStorageMode);
}

uint32_t AL_GetAllocSizeSrc_Y(uint32_t eSrcMode, int iPitch, int iHeight)
{
	return saturate32(src_luma(eSrcMode, iPitch, iHeight));
}

uint32_t GetChromaAllocSize(AL_EChromaMode eChromaMode, uint32_t uLumaSize)
{
	// The luma size arrives here already in 32 bits, so a saturated one gives a chroma size that
	// is too small; AL_GetAllocSizeSrc_UV avoids this by starting from pitch and height.
	return saturate32(chroma_alloc(eChromaMode, uLumaSize));
}

uint32_t AL_GetAllocSizeSrc_UV(uint32_t eSrcMode, int iPitch, int iHeight,
                               AL_EChromaMode eChromaMode)
{
	// Chroma is derived from the 64-bit luma size before any saturation: a 5 GiB luma plane in
	// 4:2:0 correctly gives 2.5 GiB.
	return saturate32(chroma_alloc(eChromaMode, src_luma(eSrcMode, iPitch, iHeight)));
}

uint32_t AL_GetAllocSizeSrc_MapY(int iWidth, int iHeight, uint32_t eSrcMode)
{
	return saturate32(src_map_luma(iWidth, iHeight, eSrcMode));
}

uint32_t AL_GetAllocSizeSrc_MapUV(int iWidth, int iHeight, uint32_t eSrcMode,
                                  AL_EChromaMode eChromaMode)
{
	return saturate32(chroma_alloc(eChromaMode, src_map_luma(iWidth, iHeight, eSrcMode)));
}

uint32_t AL_GetAllocSizeSrc(int iWidth, int iHeight, uint8_t uBitDepth, AL_EChromaMode eChromaMode,
                            uint32_t eSrcMode)
{
	// The total assumes the minimum pitch, so a picture stored with a wider pitch needs more than
	// this returns.
	int iPitch = AL_EncGetMinPitch(iWidth, uBitDepth, AL_GetSrcStorageMode(eSrcMode));
	uint64_t uLuma = src_luma(eSrcMode, iPitch, iHeight);
	uint64_t uMap = src_map_luma(iWidth, iHeight, eSrcMode);
	// All four parts are added in 64 bits and saturated once, since a sum of separately saturated
	// 32-bit sizes could wrap. The two map terms are 0 for an uncompressed source.
	return saturate32(uLuma + chroma_alloc(eChromaMode, uLuma) + uMap +
	                  chroma_alloc(eChromaMode, uMap));
}
}

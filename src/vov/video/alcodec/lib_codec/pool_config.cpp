// Sizes come from callers' settings, so they are worked out in 64 bits (and doubles where the
// rate factors are fractional) and saturate before they become 32-bit sizes.
#include "src/vov/video/alcodec/lib_codec/pool_config.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "src/vov/video/alcodec/lib_common/fbc_map_size.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/ip_enc_fourcc.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

constexpr uint16_t kStreamSections = 404;
constexpr uint64_t kFullHdArea = 1920 * 1080;
// 1088 is 1080 rounded up to a multiple of 16. Pictures from this area upwards get no extra room.
constexpr uint64_t kFullHdStoredArea = 1920 * 1088;

// The step must not be zero, and value + step - 1 must fit in 64 bits. For 100 and 32 this gives
// 131 / 32 * 32 = 128.
uint64_t round_up_u64(uint64_t value, uint64_t step)
{
	return (value + step - 1) / step * step;
}

// Converting a double too large for the integer type is undefined, so the bound is tested first.
// It uses >= because UINT64_MAX itself rounds up to 2^64 as a double.
uint64_t saturate(double value)
{
	return value >= double(UINT64_MAX) ? UINT64_MAX : uint64_t(value);
}

// The inner minimum keeps the rounding from wrapping, and the outer one makes the result fit the
// 32-bit size.
uint32_t clamp_buf_size(uint64_t size)
{
	return uint32_t(std::min<uint64_t>(
	        round_up_u64(std::min<uint64_t>(size, UINT64_MAX / 2), 32), AL_POOL_MAX_BUF_SIZE));
}

// Small pictures get room for several times their share: their headers weigh more.
uint64_t small_picture_multiplier(uint64_t area)
{
	if (area == 0 || area >= kFullHdStoredArea)
		return 1;
	// The factor grows by one for each tenfold drop in area: 320x240 is 27 times smaller than
	// 1920x1080, the logarithm is about 1.43, and the factor is 2. Areas just above 1920x1080 have
	// a slightly negative logarithm that truncates to 0, which the maximum lifts back to 1.
	return std::max<uint64_t>(1, uint64_t(1 + std::log10(double(kFullHdArea) / double(area))));
}

uint64_t stream_buf_size(TEncChanParam const &ch)
{
	const TRCParam &rc = ch.tRCParam;
	double max_bit_rate = std::max(double(rc.uMaxBitRate), double(rc.pMaxPictureSize[0]) * 1.2);
	uint64_t bits =
	        saturate(std::max(std::trunc(max_bit_rate), double(rc.uTargetBitRate) * 1.5));
	// Adds 512 bytes for each row of 16 lines, and 512 more. At 1920x1080 with target and maximum
	// both 4000000 and no picture limit, 1.5 times the target wins: 6000000 bits are 750000 bytes,
	// and 68 rows bring the size to 785328. The largest NAL size is the floor below.
	uint64_t size = bits / 8 + 512 * ((uint64_t(ch.uEncHeight) + 15) / 16) + 512;
	uint8_t depth = uint8_t(std::max(AL_GET_BITDEPTH_LUMA(ch.ePicFormat),
	                                 AL_GET_BITDEPTH_CHROMA(ch.ePicFormat)));
	uint32_t max_nal =
	        AL_GetMaxNalSize(ch.uEncWidth, ch.uEncHeight,
	                         AL_EChromaMode(AL_GET_CHROMA_MODE(ch.ePicFormat)), depth);
	return std::max<uint64_t>(size, max_nal);
}

} // namespace

extern "C" {

void AL_GetStreamBufPoolConfig(TBufPoolConfig *pConfig, TEncSettings const *pSettings, int,
                               uint8_t bEmpty, uint32_t uBaseNumBuf)
{
	TEncChanParam const &ch = pSettings->tChParam[0];
	uint64_t count = uint64_t(uBaseNumBuf) + ch.tGopParam.uNumB;
	uint64_t size = stream_buf_size(ch);
	if (ch.bSubframeLatency) {
		// Without a slice count the whole picture is one part.
		uint64_t parts = std::max<uint16_t>(ch.uNumSlices, 1);
		// Each part gets its share plus 8192 bytes, and the count grows to match. With four
		// slices, 785328 bytes become 196332 + 8192, rounded up to 204544, in four times as many
		// buffers.
		size = round_up_u64(size / parts + 8192, 32);
		count *= parts;
	}
	size *= small_picture_multiplier(uint64_t(ch.uEncWidth) * ch.uEncHeight);
	AL_BufPoolConfig_Init(
	        pConfig, "stream",
	        reinterpret_cast<TMetaData *>(AL_StreamMetaData_Create(kStreamSections)),
	        clamp_buf_size(size), uint32_t(std::min<uint64_t>(count, UINT32_MAX)), bEmpty);
}

void AL_GetSrcInfo(TEncSrcInfo *pSrcInfo, TEncSettings const *pSettings)
{
	TEncChanParam const &ch = pSettings->tChParam[0];
	*pSrcInfo = TEncSrcInfo{ch.uSrcWidth, ch.uSrcHeight, ch.uSrcBitDepth,
	                        AL_EChromaMode(AL_GET_CHROMA_MODE(ch.ePicFormat))};
}

// A stride of -1 asks for the smallest pitch that suits the width and format. Any other stride is
// used as given and must be at least that pitch.
int32_t ComputeYPitch(int32_t iWidth, TFourCC tFourCC, int32_t iExtStride)
{
	int32_t iPitch =
	        AL_EncGetMinPitch(iWidth, AL_GetBitDepth(tFourCC), AL_GetStorageMode(tFourCC));
	if (iExtStride == -1)
		return iPitch;
	int32_t extStride = iExtStride;
	AL_Assert(extStride >= iPitch);
	return extStride;
}

void AL_GetSrcBufPoolConfig(TPixMapBufPoolConfig *pConfig, TEncSrcInfo const *pSrcInfo,
                            uint32_t eSrcMode, uint32_t uNumBuf, int32_t iExtStride, int32_t iRows,
                            uint8_t bEmpty)
{
	*pConfig = TPixMapBufPoolConfig{};
	TPicFormat format;
	AL_EncGetSrcPicFormat(&format, pSrcInfo->eChromaMode, pSrcInfo->uBitDepth,
	                      AL_GetSrcStorageMode(eSrcMode), AL_IsSrcCompressed(eSrcMode));
	TFourCC fourcc = AL_GetFourCC(format);
	pConfig->uNumBuf = uNumBuf;
	pConfig->debugName = "PixBuf";
	pConfig->iWidth = pSrcInfo->iWidth;
	pConfig->iHeight = pSrcInfo->iHeight;
	pConfig->uFourCC = fourcc;
	pConfig->bEmpty = bEmpty;

	int32_t pitch = ComputeYPitch(pSrcInfo->iWidth, fourcc, iExtStride);
	// With -1 the rows come from the height rounded up to a multiple of 8, so 1084 becomes 1088
	// and 1080 stays.
	int32_t rows = iRows == -1 ? int32_t(round_up_u64(uint32_t(pSrcInfo->iHeight), 8)) : iRows;
	uint64_t total = 0;
	// Planes lie one after another: each offset is the total before its plane is added, so the
	// order of the calls fixes the layout. The total is kept in 64 bits so that the size check at
	// the end can still see an overflow.
	auto add_plane = [&](int32_t id, int32_t plane_pitch, uint32_t size) {
		pConfig->tPlanesDesc[pConfig->iNbPlanes++] =
		        TPlaneDescription{id, int32_t(total), plane_pitch, int32_t(size)};
		total += size;
	};
	add_plane(AL_PLANE_Y, pitch, AL_GetAllocSizeSrc_Y(eSrcMode, pitch, rows));
	// Semi-planar chroma interleaves both components in rows as long as luma's; otherwise each
	// component has rows of half the pitch.
	add_plane(AL_PLANE_UV, AL_IsSemiPlanar(fourcc) ? pitch : pitch / 2,
	          AL_GetAllocSizeSrc_UV(eSrcMode, pitch, rows, pSrcInfo->eChromaMode));
	// Compressed formats carry a map for luma and one for chroma after the pixels. The maps are
	// sized from the picture's own dimensions, not from the caller's stride or rows.
	if (AL_IsCompressed(fourcc)) {
		int32_t map_pitch =
		        int32_t(AL_GetFbcMapPitch(pSrcInfo->iWidth, AL_GetStorageMode(fourcc)));
		add_plane(AL_PLANE_MAP_Y, map_pitch,
		          AL_GetAllocSizeSrc_MapY(pSrcInfo->iWidth, pSrcInfo->iHeight, eSrcMode));
		add_plane(AL_PLANE_MAP_UV, map_pitch,
		          AL_GetAllocSizeSrc_MapUV(pSrcInfo->iWidth, pSrcInfo->iHeight, eSrcMode,
		                                   pSrcInfo->eChromaMode));
	}
	// The plane table holds signed offsets and sizes: a larger picture gets a size the
	// allocator refuses rather than planes that wrap.
	pConfig->zBufSize = total > uint64_t(INT32_MAX) ? AL_POOL_MAX_BUF_SIZE : uint32_t(total);
}

void AL_GetQpExtBufPoolConfig(TBufPoolConfig *pConfig, TEncSettings const *pSettings,
                              TEncChanParam const *pChParam, uint32_t uNumBuf, uint8_t bEmpty)
{
	*pConfig = TBufPoolConfig{};
	// In the other modes the configuration stays zeroed, with no buffers and no size.
	if (pSettings->eQpCtrlMode != 1 && pSettings->eQpCtrlMode != 2)
		return;
	uint32_t codec = AL_GET_CODEC(pChParam->eProfile);
	AL_BufPoolConfig_Init(pConfig, "qp-ext", nullptr,
	                      AL_GetAllocSizeEP2(pChParam->uEncWidth, pChParam->uEncHeight, codec),
	                      uNumBuf, bEmpty);
}
}

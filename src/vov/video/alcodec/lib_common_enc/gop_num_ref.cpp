// What a GOP structure asks of the decoder's buffer: the references it keeps, and whether it
// outputs pictures out of their decoding order.
#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"

namespace {

using alcodec::param_words::kGopDefault;
using alcodec::param_words::kGopPyramidal;
constexpr uint32_t kGopLowerInitialQp = 1u << 3;
constexpr uint32_t kGopFixed = 16;
constexpr uint32_t kGopLowDelayB = 9;

// One level more each time the B pictures reach 3, 7 and 15.
int pyramid_depth(uint8_t uNumB)
{
	return uNumB >= 15 ? 3 : uNumB >= 7 ? 2 : uNumB >= 3 ? 1 : 0;
}

bool default_pattern(uint32_t eMode)
{
	return eMode == kGopFixed || (eMode & kGopLowerInitialQp) ||
	       (!(eMode & kGopPyramidal) && (eMode & kGopDefault));
}

} // namespace

extern "C" {

uint8_t AL_GetNumRefFrames(const TEncChanParam *pChParam)
{
	const TGopParam &gop = pChParam->tGopParam;
	uint32_t uCodec = AL_GET_CODEC(pChParam->eProfile);
	int iHevc = uCodec == AL_CODEC_HEVC ? 1 : 0;
	if (default_pattern(gop.eMode))
		return uint8_t(GetGopNumRef(&gop, uCodec) + iHevc);
	if (gop.eMode & kGopPyramidal) {
		int iCodecRefs = uCodec == AL_CODEC_AVC || uCodec == AL_CODEC_HEVC ? 3 : 2;
		return uint8_t(pyramid_depth(gop.uNumB) + iCodecRefs + (gop.bEnableLT ? 1 : 0));
	}
	return uint8_t(iHevc);
}

int GetGopNumRef(const TGopParam *pGopParam, uint32_t uCodec)
{
	int iRefs;
	if (pGopParam->eMode == kGopLowDelayB)
		iRefs = uCodec == AL_CODEC_AVC && pGopParam->uGopLength >= 2 ? 3 : 2;
	else if (pGopParam->uNumB > 0)
		iRefs = 2;
	else
		iRefs = (pGopParam->eMode & 1) ? 2 : 1;
	return iRefs + (pGopParam->bEnableLT ? 1 : 0);
}

int GetPyramidNumRef(const TGopParam *pGopParam, bool bFlag)
{
	return pyramid_depth(pGopParam->uNumB) + 2 + (bFlag ? 0 : 1) +
	       (pGopParam->bEnableLT ? 1 : 0);
}

// Only B pictures coded after the P picture they precede are output late; low-delay B pictures
// refer to earlier pictures only, and a GOP of single pictures has no room for them.
bool GopNeverReorders(const TGopParam *pGopParam)
{
	if (pGopParam->eMode & kGopPyramidal)
		return false;
	return pGopParam->eMode == kGopLowDelayB || pGopParam->uNumB == 0 ||
	       pGopParam->uGopLength <= 1;
}

int GetGopMngrType(uint32_t eMode)
{
	if (eMode == kGopFixed || (eMode & kGopLowerInitialQp))
		return 0;
	if (eMode & kGopPyramidal)
		return 1;
	return (eMode & kGopDefault) ? 0 : 2;
}
}

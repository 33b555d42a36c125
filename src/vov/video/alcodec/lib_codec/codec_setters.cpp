/*
 * Reads and changes the parameters of a running encoder. The setters hold m_hParamMutex from
 * before the encoder call until m_tCodecParam is updated, so two changes cannot interleave and the
 * copy is written in the order the encoder took them. Rate-control and GOP records are checked,
 * and possibly adjusted, before the encoder sees them; single values go to it directly. The
 * getters of encoder state and the GOP restart call the encoder without this lock, while
 * AL_Codec_Encode_GetParamCopy reads the copy under it.
 */
#include <cstdio>

#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "src/vov/video/alcodec/lib_codec/codec_param_checks.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

namespace {

// In these modes AL_Codec_Encode_SetRcParam caps the two bit rates; in the others it leaves them
// as given. They are also the modes in which AL_Codec_Encode_SetBitRate rewrites uMaxBitRate, so
// the two lists must stay in step.
bool limits_bit_rate(uint32_t eRCMode)
{
	return eRCMode == 1 || eRCMode == 2 || eRCMode == 4 || eRCMode == 8;
}

// The copy follows the encoder only once the encoder took the change.
int refused(const char *pLine)
{
	std::fputs(pLine, stderr);
	return -1;
}

} // namespace

extern "C" {

int AL_Codec_Encode_GetRcParam(AL_CodecEncode *pCodecEncode, TRCParam *pRCParam)
{
	AL_Encoder_GetRcParam(pCodecEncode->m_hEnc, pRCParam);
	return 0;
}

// The caller's record is changed in place by the check and by the caps below, so after success it
// holds what the encoder was given. After a refusal it may hold adjusted values too, while the
// copy keeps the old ones.
int AL_Codec_Encode_SetRcParam(AL_CodecEncode *pCodecEncode, TRCParam *pRCParam)
{
	AL_CodecEncode *p = pCodecEncode;
	alcodec::RtosLock guard(p->m_hParamMutex);
	AL_CodecParam &param = p->m_tCodecParam;
	if (ValidateRcParam(&param.tEncSettings, pRCParam, param.uSrcFourCC) != 0)
		return refused("Validate RcParam failed\n");
	// What one picture may take is bounded by a stream buffer.
	uint64_t uLimit = uint64_t(p->m_StreamBufPoolConfig.zBufSize) * 8;
	if (limits_bit_rate(pRCParam->eRCMode)) {
		if (pRCParam->uMaxBitRate > uLimit) {
			std::printf("Warning:%s:uMaxBitRate(%db)>streamBuf(%db)\n",
			            "AL_Codec_Encode_SetRcParam", int(pRCParam->uMaxBitRate),
			            int(uLimit));
			// The cast loses nothing, since the limit is below the rate it replaces.
			pRCParam->uMaxBitRate = uint32_t(uLimit);
		}
		if (pRCParam->uTargetBitRate > uLimit) {
			std::printf("Warning:%s:uTargetBitRate(%db)>streamBuf(%db)\n",
			            "AL_Codec_Encode_SetRcParam", int(pRCParam->uTargetBitRate),
			            int(uLimit));
			pRCParam->uTargetBitRate = uint32_t(uLimit);
		}
	}
	// The stream buffers are sized for 1.2 times the largest picture, so the cap divides by the
	// same factor. A buffer of 1200000 bytes holds 9600000 bits and allows a picture of 8000000
	// bits.
	double dPictureLimit = double(uLimit) / 1.2;
	std::fprintf(
	        stderr,
	        "pRCParam->pMaxPictureSize[0]=%d, pCodecEncode->m_SrcBufPoolConfig.zBufSize * 8 "
	        "/ 1.2=%d\n",
	        int(pRCParam->pMaxPictureSize[0]), int(dPictureLimit));
	if (double(pRCParam->pMaxPictureSize[0]) > dPictureLimit)
		pRCParam->pMaxPictureSize[0] = uint32_t(dPictureLimit);
	if (!AL_Encoder_SetRcParam(p->m_hEnc, pRCParam))
		return refused("Encoder_SetRcParam failed\n");
	param.tEncSettings.tChParam[0].tRCParam = *pRCParam;
	return 0;
}

int AL_Codec_Encode_GetFrameRate(AL_CodecEncode *pCodecEncode, uint16_t *pFrameRate,
                                 uint16_t *pClkRatio)
{
	AL_Encoder_GetFrameRate(pCodecEncode->m_hEnc, pFrameRate, pClkRatio);
	return 0;
}

int AL_Codec_Encode_SetFrameRate(AL_CodecEncode *pCodecEncode, uint16_t uFrameRate,
                                 uint16_t uClkRatio)
{
	AL_CodecEncode *p = pCodecEncode;
	alcodec::RtosLock guard(p->m_hParamMutex);
	if (!AL_Encoder_SetFrameRate(p->m_hEnc, uFrameRate, uClkRatio)) {
		std::fprintf(stderr, "Encoder_SetFrameRate failed, uFrameRate=%u, uClkRatio=%u\n",
		             uFrameRate, uClkRatio);
		return -1;
	}
	// The copy takes both values together, as the encoder did; the rest of the rate-control record
	// stays.
	TRCParam &rc = p->m_tCodecParam.tEncSettings.tChParam[0].tRCParam;
	rc.uFrameRate = uFrameRate;
	rc.uClkRatio = uClkRatio;
	return 0;
}

int AL_Codec_Encode_SetBitRate(AL_CodecEncode *pCodecEncode, int32_t iTarget, int32_t iMax)
{
	AL_CodecEncode *p = pCodecEncode;
	alcodec::RtosLock guard(p->m_hParamMutex);
	if (!AL_Encoder_SetBitRate(p->m_hEnc, uint32_t(iTarget), uint32_t(iMax)))
		return refused("Encoder_SetBitRate failed\n");
	TRCParam &rc = p->m_tCodecParam.tEncSettings.tChParam[0].tRCParam;
	rc.uTargetBitRate = uint32_t(iTarget);
	// Mode 1 has no separate maximum: a target of 4000000 with a maximum of 6000000 is stored as
	// 4000000 twice. Modes 2, 4 and 8 store the caller's maximum, and other modes keep the one
	// they had.
	if (rc.eRCMode == 1)
		rc.uMaxBitRate = uint32_t(iTarget);
	else if (rc.eRCMode == 2 || rc.eRCMode == 4 || rc.eRCMode == 8)
		rc.uMaxBitRate = uint32_t(iMax);
	return 0;
}

int AL_Codec_Encode_RestartGop(AL_CodecEncode *pCodecEncode)
{
	AL_Encoder_RestartGop(pCodecEncode->m_hEnc);
	return 0;
}

int AL_Codec_Encode_GetGopParam(AL_CodecEncode *pCodecEncode, TGopParam *pGopParam)
{
	AL_Encoder_GetGopParam(pCodecEncode->m_hEnc, pGopParam);
	return 0;
}

int AL_Codec_Encode_SetGopParam(AL_CodecEncode *pCodecEncode, TGopParam *pGopParam)
{
	AL_CodecEncode *p = pCodecEncode;
	alcodec::RtosLock guard(p->m_hParamMutex);
	// The check adjusts the settings it is given; a refused change must leave the copy alone.
	TEncSettings tSettings = p->m_tCodecParam.tEncSettings;
	if (ValidateGopParam(&tSettings, pGopParam) != 0)
		return refused("Validate GopParam failed\n");
	if (!AL_Encoder_SetGopParam(p->m_hEnc, pGopParam))
		return refused("Encoder_SetGopParam failed\n");
	// Only the two records the check and the change touch: the end-of-picture lines read the
	// rest of the copy from the interrupt thread.
	TEncChanParam &ch = p->m_tCodecParam.tEncSettings.tChParam[0];
	// The rate-control record comes from the local settings because the GOP check may have changed
	// it there, while the GOP record was adjusted in the caller's own structure.
	ch.tRCParam = tSettings.tChParam[0].tRCParam;
	ch.tGopParam = *pGopParam;
	return 0;
}

int AL_Codec_Encode_SetGopLength(AL_CodecEncode *pCodecEncode, uint16_t uGopLength)
{
	AL_CodecEncode *p = pCodecEncode;
	alcodec::RtosLock guard(p->m_hParamMutex);
	if (!AL_Encoder_SetGopLength(p->m_hEnc, uGopLength))
		return refused("Encoder_SetGopLength failed\n");
	p->m_tCodecParam.tEncSettings.tChParam[0].tGopParam.uGopLength = uGopLength;
	return 0;
}
}

AL_CodecParam AL_Codec_Encode_GetParamCopy(AL_CodecEncode *pCodecEncode)
{
	// The returned value is built before the guard is released, so the caller gets a copy no
	// setter was halfway through changing.
	alcodec::RtosLock guard(pCodecEncode->m_hParamMutex);
	return pCodecEncode->m_tCodecParam;
}

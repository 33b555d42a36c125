// A caller's SEI message added to a stream buffer the encoder has finished.
#include "src/vov/video/alcodec/lib_encode/encoder.h"

#include "src/vov/video/alcodec/lib_encode/nal_header.h"

namespace {

// The unit types of the channel's codec, chosen by its profile; false for a codec without NAL
// units.
bool GetNalHeaderDesc(uint32_t eProfile, int *pCodec, TNalTypeSet *pTypes)
{
	uint32_t codec = AL_GET_CODEC(eProfile);
	*pCodec = int(codec);
	switch (codec) {
	case AL_CODEC_AVC:
		*pTypes = AVC_GetNalTypeSet();
		return true;
	case AL_CODEC_HEVC:
		*pTypes = HEVC_GetNalTypeSet();
		return true;
	default:
		return false;
	}
}

} // namespace

extern "C" int AL_Common_Encoder_InsertSeiSection(AL_HEncoder hEnc, TBuffer *pStream,
                                                  uint8_t bPrefix, int iPayloadType,
                                                  const uint8_t *pPayload, int iPayloadSize,
                                                  uint32_t uTempId)
{
	TEncCtx *pCtx = hEnc->pCtx;
	int iCodec = 0;
	TNalTypeSet types{};
	if (!GetNalHeaderDesc(pCtx->pSettings->tChParam[0].eProfile, &iCodec, &types))
		return -1;
	return AL_WriteSeiSection(iCodec, &types, pStream, bPrefix, iPayloadType, pPayload,
	                          iPayloadSize, uTempId, pCtx->uHeaderSize);
}

#include "tests/support/video/codec_double.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "al_fifo.h"
#include "platform/process_long.h"

struct AL_CodecEncode {
	AL_CodecParam param;
	TFifo streams;
	TFifo sources;
};

namespace zercam::test {

namespace {

struct State {
	std::mutex mutex;
	CodecDoubleConfig config;
	std::vector<AL_CodecParam> created;
	std::vector<std::string> calls;
	int open = 0;
	bool codec = false;
};

State &state()
{
	static plat::NeverDestroyed<State> instance;
	return *instance;
}

void record(const char *format, long a, long b = 0)
{
	char line[96];
	std::snprintf(line, sizeof(line), format, a, b);
	std::lock_guard lock(state().mutex);
	state().calls.push_back(line);
}

uint32_t stream_count(const AL_CodecEncode *codec)
{
	return static_cast<uint32_t>(codec->param.iNumBuf < 1 ? 1 : codec->param.iNumBuf) +
	       codec->param.tEncSettings.tChParam[0].tGopParam.uNumB;
}

} // namespace

void CodecDouble::reset(const CodecDoubleConfig &config)
{
	std::lock_guard lock(state().mutex);
	state().config = config;
	state().created.clear();
	state().calls.clear();
}

CodecDoubleConfig &CodecDouble::config()
{
	return state().config;
}

std::vector<AL_CodecParam> CodecDouble::created()
{
	std::lock_guard lock(state().mutex);
	return state().created;
}

std::vector<std::string> CodecDouble::calls()
{
	std::lock_guard lock(state().mutex);
	return state().calls;
}

int CodecDouble::open_channels()
{
	std::lock_guard lock(state().mutex);
	return state().open;
}

bool CodecDouble::codec_exists()
{
	std::lock_guard lock(state().mutex);
	return state().codec;
}

} // namespace zercam::test

using zercam::test::CodecDoubleConfig;
using zercam::test::state;
using zercam::test::stream_count;

extern "C" {

int AL_Codec_Create(void)
{
	std::lock_guard lock(state().mutex);
	if (state().config.codec_create != 0)
		return -1;
	state().codec = true;
	return 0;
}

void AL_Codec_Destroy(void)
{
	std::lock_guard lock(state().mutex);
	state().codec = false;
}

void AL_Codec_Encode_SetDefaultParam(AL_CodecParam *pParam)
{
	*pParam = AL_CodecParam{};
	TEncChanParam &ch = pParam->tEncSettings.tChParam[0];
	ch.tRCParam.eRCMode = 1;
	ch.tRCParam.uFrameRate = 25;
	ch.tRCParam.uClkRatio = 1000;
	ch.tRCParam.uTargetBitRate = ch.tRCParam.uMaxBitRate = 700000;
	ch.tRCParam.iInitialQP = 25;
	ch.tRCParam.iMaxQP = 51;
	ch.tRCParam.uIPDelta = ch.tRCParam.uPBDelta = -1;
	ch.tRCParam.uMaxPSNR = 4200;
	ch.tGopParam.eMode = 2;
	ch.tGopParam.uGopLength = 25;
	ch.tGopParam.uFreqIDR = 0x7FFFFFFF;
	pParam->iNumBuf = 1;
	pParam->bReserved0 = 1;
	pParam->bZeroCopySrc = 1;
	pParam->uSrcHeightAlign = 16;
}

int AL_Codec_Encode_Create(AL_CodecEncode **pHandle, AL_CodecParam *pParam)
{
	{
		std::lock_guard lock(state().mutex);
		if (!state().codec || state().config.encode_create != 0) {
			std::fputs("ValidateParam failed\n", stderr);
			return -1;
		}
		state().created.push_back(*pParam);
		if (pParam->tEncSettings.tChParam[0].eProfile != AL_PROFILE_JPEG) {
			pParam->pStreamMngrCtx = state().config.stream_mngr_ctx;
			pParam->pEncCtx = state().config.enc_ctx;
		}
		state().open++;
	}
	auto codec = std::make_unique<AL_CodecEncode>();
	codec->param = *pParam;
	uint32_t count = stream_count(codec.get());
	Fifo_Init(&codec->streams, static_cast<int32_t>(count));
	Fifo_Init(&codec->sources, static_cast<int32_t>(count));
	*pHandle = codec.release();
	return 0;
}

void AL_Codec_Encode_Destroy(AL_CodecEncode *pCodecEncode)
{
	if (!pCodecEncode)
		return;
	std::unique_ptr<AL_CodecEncode> codec(pCodecEncode);
	Fifo_Deinit(&codec->streams);
	Fifo_Deinit(&codec->sources);
	std::lock_guard lock(state().mutex);
	state().open--;
}

int AL_Codec_Encode_GetSrcFrameCntAndSize(AL_CodecEncode *pCodecEncode, uint32_t *pCount,
                                          int32_t *pSize)
{
	std::lock_guard lock(state().mutex);
	const CodecDoubleConfig &config = state().config;
	if (config.src_frame_count_result != 0)
		return -1;
	const TEncChanParam &ch = pCodecEncode->param.tEncSettings.tChParam[0];
	*pCount = config.src_frame_count ? config.src_frame_count
	                                 : stream_count(pCodecEncode) + 1;
	*pSize = static_cast<int32_t>(uint32_t{ch.uSrcWidth} * ((ch.uSrcHeight + 15u) & ~15u) * 3 /
	                              2);
	return 0;
}

int AL_Codec_Encode_GetStreamCntAndSize(AL_CodecEncode *pCodecEncode, int32_t *pCount,
                                        int32_t *pSize)
{
	*pCount = static_cast<int32_t>(stream_count(pCodecEncode));
	std::lock_guard lock(state().mutex);
	*pSize = state().config.stream_size;
	return 0;
}

int AL_Codec_Encode_Process(AL_CodecEncode *, AL_CodecFrame *)
{
	return 0;
}

int AL_Codec_Encode_Commit_FilledFifo(AL_CodecEncode *pCodecEncode)
{
	Fifo_Decommit(&pCodecEncode->streams);
	Fifo_Decommit(&pCodecEncode->sources);
	return 0;
}

int AL_Codec_Encode_GetStream(AL_CodecEncode *pCodecEncode, TBuffer **pStream, TBuffer **pSource)
{
	*pStream = static_cast<TBuffer *>(Fifo_Dequeue(&pCodecEncode->streams, UINT32_MAX));
	TBuffer *source = static_cast<TBuffer *>(Fifo_Dequeue(&pCodecEncode->sources, UINT32_MAX));
	if (pSource)
		*pSource = source;
	return *pStream && source ? 0 : -1;
}

int AL_Codec_Encode_ReleaseStream(AL_CodecEncode *, TBuffer *, TBuffer *)
{
	return 0;
}

int AL_Codec_Encode_GetRcParam(AL_CodecEncode *pCodecEncode, TRCParam *pRCParam)
{
	*pRCParam = pCodecEncode->param.tEncSettings.tChParam[0].tRCParam;
	return 0;
}

int AL_Codec_Encode_SetRcParam(AL_CodecEncode *pCodecEncode, TRCParam *pRCParam)
{
	pCodecEncode->param.tEncSettings.tChParam[0].tRCParam = *pRCParam;
	zercam::test::record("SetRcParam %ld", pRCParam->eRCMode);
	return 0;
}

int AL_Codec_Encode_GetFrameRate(AL_CodecEncode *pCodecEncode, uint16_t *pFrameRate,
                                 uint16_t *pClkRatio)
{
	const TRCParam &rc = pCodecEncode->param.tEncSettings.tChParam[0].tRCParam;
	*pFrameRate = rc.uFrameRate;
	*pClkRatio = rc.uClkRatio;
	return 0;
}

int AL_Codec_Encode_SetFrameRate(AL_CodecEncode *pCodecEncode, uint16_t uFrameRate,
                                 uint16_t uClkRatio)
{
	TRCParam &rc = pCodecEncode->param.tEncSettings.tChParam[0].tRCParam;
	rc.uFrameRate = uFrameRate;
	rc.uClkRatio = uClkRatio;
	zercam::test::record("SetFrameRate %ld %ld", uFrameRate, uClkRatio);
	return 0;
}

int AL_Codec_Encode_SetBitRate(AL_CodecEncode *, int32_t iTarget, int32_t iMax)
{
	zercam::test::record("SetBitRate %ld %ld", iTarget, iMax);
	return 0;
}

int AL_Codec_Encode_RestartGop(AL_CodecEncode *)
{
	zercam::test::record("RestartGop", 0);
	return 0;
}

int AL_Codec_Encode_GetGopParam(AL_CodecEncode *pCodecEncode, TGopParam *pGopParam)
{
	*pGopParam = pCodecEncode->param.tEncSettings.tChParam[0].tGopParam;
	return 0;
}

int AL_Codec_Encode_SetGopParam(AL_CodecEncode *pCodecEncode, TGopParam *pGopParam)
{
	pCodecEncode->param.tEncSettings.tChParam[0].tGopParam = *pGopParam;
	zercam::test::record("SetGopParam %ld", pGopParam->uGopLength);
	return 0;
}

int AL_Codec_Encode_SetGopLength(AL_CodecEncode *pCodecEncode, uint16_t uGopLength)
{
	pCodecEncode->param.tEncSettings.tChParam[0].tGopParam.uGopLength = uGopLength;
	zercam::test::record("SetGopLength %ld", uGopLength);
	return 0;
}

} // extern "C"

/*
 * Implements the codec calls over one process-wide state under a mutex, together with the
 * functions by which a test configures it and reads its records. A channel can be made only
 * between AL_Codec_Create and AL_Codec_Destroy, and it takes its own copy of the configuration at
 * that moment. Frame and stream calls are passed on to the channel, whose worker does the
 * encoding, while most setters edit the channel's parameter block and then leave a text line in
 * the shared record.
 */
#include "tests/support/video/codec_double.h"

#include <array>
#include <cstdio>
#include <mutex>

#include "platform/process_long.h"
#include "tests/support/video/codec_double_channel.h"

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

// The setters' common end: the call recorded, the configured answer given.
int record(const char *format, long a, long b = 0)
{
	// The values arrive as long, so %ld fits every setter whatever its own types. A format with
	// one number leaves b unused, which printf formatting allows. The text is made before the lock
	// is taken, and anything over 95 characters is cut.
	char line[96];
	std::snprintf(line, sizeof(line), format, a, b);
	std::lock_guard lock(state().mutex);
	state().calls.push_back(line);
	return state().config.setters;
}

// Returns a copy so that no caller holds the mutex while it works with a channel.
// AL_Codec_Encode_Process may wait there for a free source buffer, and holding the lock meanwhile
// would stall every other call that needs the state.
CodecDoubleConfig config_copy()
{
	std::lock_guard lock(state().mutex);
	return state().config;
}

// An iNumBuf below 1 counts as 1. With iNumBuf 1 and uNumB 2 a channel gets 3 stream buffers, and
// its constructor adds one more source buffer, making 4.
uint32_t stream_count(const AL_CodecParam &param)
{
	return static_cast<uint32_t>(param.iNumBuf < 1 ? 1 : param.iNumBuf) +
	       param.tEncSettings.tChParam[0].tGopParam.uNumB;
}

TRCParam &rc_of(AL_CodecEncode *codec)
{
	return codec->param.tEncSettings.tChParam[0].tRCParam;
}

TGopParam &gop_of(AL_CodecEncode *codec)
{
	return codec->param.tEncSettings.tChParam[0].tGopParam;
}

} // namespace

// Table-driven CRC-32 in the reflected form. The table is built by the first call; workers of
// several channels may get here together, and the initialisation of a local static lets just one
// of them build it. No bytes at all give 0.
uint32_t crc32_of(const uint8_t *data, uint64_t size)
{
	static const std::array<uint32_t, 256> table = [] {
		std::array<uint32_t, 256> t{};
		for (uint32_t i = 0; i < 256; i++) {
			uint32_t c = i;
			for (int k = 0; k < 8; k++)
				c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
			t[i] = c;
		}
		return t;
	}();
	uint32_t crc = 0xFFFFFFFFu;
	for (uint64_t i = 0; i < size; i++)
		crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
	return ~crc;
}

// The count of open channels and the codec flag are kept, since they describe objects that outlive
// a reset: a channel destroyed later still lowers the count.
void CodecDouble::reset(const CodecDoubleConfig &config)
{
	std::lock_guard lock(state().mutex);
	state().config = config;
	state().created.clear();
	state().calls.clear();
}

// The live configuration, for changing an answer between calls. A channel that exists already
// keeps the latency, digest and sections it was created with; results such as process and setters
// are looked up at each call and change at once.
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

using namespace zercam::test;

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
	// Only the first entry of tChParam gets values; whatever is not set here stays zero from the
	// assignment above.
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

// Refuses when the codec is not created or a failure is configured, and then neither records the
// block nor counts a channel.
int AL_Codec_Encode_Create(AL_CodecEncode **pHandle, AL_CodecParam *pParam)
{
	CodecDoubleConfig config;
	{
		std::lock_guard lock(state().mutex);
		if (!state().codec || state().config.encode_create != 0) {
			std::fputs("ValidateParam failed\n", stderr);
			return -1;
		}
		// Recorded before the context words are written, so that created() shows the block as the
		// caller passed it.
		state().created.push_back(*pParam);
		if (pParam->tEncSettings.tChParam[0].eProfile != AL_PROFILE_JPEG) {
			pParam->pStreamMngrCtx = state().config.stream_mngr_ctx;
			pParam->pEncCtx = state().config.enc_ctx;
		}
		state().open++;
		// Copied because the channel is built after the lock is released; its constructor
		// allocates buffers and starts a thread.
		config = state().config;
	}
	*pHandle = new AL_CodecEncode(*pParam, stream_count(*pParam),
	                              static_cast<uint32_t>(config.stream_size), config);
	return 0;
}

void AL_Codec_Encode_Destroy(AL_CodecEncode *pCodecEncode)
{
	if (!pCodecEncode)
		return;
	// Deleting joins the worker, so it happens before the lock is taken: a frame callback still
	// running there could itself call a setter and wait for this mutex. The count falls only once
	// the channel is gone.
	delete pCodecEncode;
	std::lock_guard lock(state().mutex);
	state().open--;
}

int AL_Codec_Encode_GetSrcFrameCntAndSize(AL_CodecEncode *pCodecEncode, uint32_t *pCount,
                                          int32_t *pSize)
{
	// A configured src_frame_count changes this answer only; the channel still owns one source
	// buffer more than it has streams.
	CodecDoubleConfig config = config_copy();
	if (config.src_frame_count_result != 0)
		return -1;
	// The size counts the height rounded up to 16 rows: 1920x1080 gives 1920 * 1088 * 3 / 2 =
	// 3133440 bytes.
	const TEncChanParam &ch = pCodecEncode->param.tEncSettings.tChParam[0];
	*pCount = config.src_frame_count ? config.src_frame_count
	                                 : stream_count(pCodecEncode->param) + 1;
	*pSize = static_cast<int32_t>(uint32_t{ch.uSrcWidth} * ((ch.uSrcHeight + 15u) & ~15u) * 3 /
	                              2);
	return 0;
}

int AL_Codec_Encode_GetStreamCntAndSize(AL_CodecEncode *pCodecEncode, int32_t *pCount,
                                        int32_t *pSize)
{
	*pCount = static_cast<int32_t>(stream_count(pCodecEncode->param));
	*pSize = config_copy().stream_size;
	return 0;
}

int AL_Codec_Encode_Process(AL_CodecEncode *pCodecEncode, AL_CodecFrame *pFrame)
{
	// A configured failure is answered before the channel sees the frame, so none of its callbacks
	// run. A null frame succeeds and queues nothing.
	if (config_copy().process != 0)
		return -1;
	if (pFrame)
		pCodecEncode->process(pFrame);
	return 0;
}

int AL_Codec_Encode_Commit_FilledFifo(AL_CodecEncode *pCodecEncode)
{
	pCodecEncode->commit();
	return 0;
}

int AL_Codec_Encode_GetStream(AL_CodecEncode *pCodecEncode, TBuffer **pStream, TBuffer **pSource)
{
	return pCodecEncode->get_stream(pStream, pSource);
}

int AL_Codec_Encode_ReleaseStream(AL_CodecEncode *pCodecEncode, TBuffer *pStream, TBuffer *pSource)
{
	pCodecEncode->release_stream(pStream, pSource);
	return 0;
}

int AL_Codec_Encode_GetRcParam(AL_CodecEncode *pCodecEncode, TRCParam *pRCParam)
{
	*pRCParam = rc_of(pCodecEncode);
	return 0;
}

int AL_Codec_Encode_SetRcParam(AL_CodecEncode *pCodecEncode, TRCParam *pRCParam)
{
	// The block is changed before the answer is known, so a configured failure still leaves the
	// new values in it.
	rc_of(pCodecEncode) = *pRCParam;
	return record("SetRcParam %ld", pRCParam->eRCMode);
}

int AL_Codec_Encode_GetFrameRate(AL_CodecEncode *pCodecEncode, uint16_t *pFrameRate,
                                 uint16_t *pClkRatio)
{
	*pFrameRate = rc_of(pCodecEncode).uFrameRate;
	*pClkRatio = rc_of(pCodecEncode).uClkRatio;
	return 0;
}

int AL_Codec_Encode_SetFrameRate(AL_CodecEncode *pCodecEncode, uint16_t uFrameRate,
                                 uint16_t uClkRatio)
{
	rc_of(pCodecEncode).uFrameRate = uFrameRate;
	rc_of(pCodecEncode).uClkRatio = uClkRatio;
	return record("SetFrameRate %ld %ld", uFrameRate, uClkRatio);
}

int AL_Codec_Encode_SetBitRate(AL_CodecEncode *, int32_t iTarget, int32_t iMax)
{
	// Only the record shows the new rates; the channel's block is left as it was.
	return record("SetBitRate %ld %ld", iTarget, iMax);
}

int AL_Codec_Encode_RestartGop(AL_CodecEncode *pCodecEncode)
{
	pCodecEncode->restart_gop();
	// The configured setter result is dropped here: restarting always succeeds.
	record("RestartGop", 0);
	return 0;
}

int AL_Codec_Encode_GetGopParam(AL_CodecEncode *pCodecEncode, TGopParam *pGopParam)
{
	*pGopParam = gop_of(pCodecEncode);
	return 0;
}

int AL_Codec_Encode_SetGopParam(AL_CodecEncode *pCodecEncode, TGopParam *pGopParam)
{
	gop_of(pCodecEncode) = *pGopParam;
	// The line carries the length alone, though the whole GOP block was replaced.
	return record("SetGopParam %ld", pGopParam->uGopLength);
}

int AL_Codec_Encode_SetGopLength(AL_CodecEncode *pCodecEncode, uint16_t uGopLength)
{
	gop_of(pCodecEncode).uGopLength = uGopLength;
	return record("SetGopLength %ld", uGopLength);
}

} // extern "C"

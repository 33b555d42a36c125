/*
 * Builds and tears down the one codec object that the channels share, and links an encoder to
 * stream-manager and encoder contexts supplied in its parameters. Creation follows the
 * dependencies: the board and the DMA allocator come first, because the scheduler is made from
 * both, then the timer on the board and the mutex. If one of these steps fails, the finished parts
 * are destroyed and g_pCodec is null again, so a later create starts afresh.
 */
#include <cstdio>
#include <cstring>

#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "src/vov/video/alcodec/lib_fpga/board.h"
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

AL_Codec *g_pCodec = nullptr;

namespace {

constexpr const char *kDevice = "/dev/zvpu";

TTimer s_tTimer;

// Also takes a half-built codec: the block is zeroed on creation, so a part not yet made is null
// and is skipped. The scheduler goes before the allocator and the board it was created with.
void destroy_parts(AL_Codec *pCodec)
{
	if (pCodec->pScheduler)
		AL_SchedulerCpu_Destroy(pCodec->pScheduler);
	if (pCodec->pDmaAllocator)
		destroyDmaAllocator(pCodec->pDmaAllocator);
	if (pCodec->pIpCtrl)
		AL_Board_Destroy(pCodec->pIpCtrl);
	if (pCodec->hMutex)
		Rtos_DeleteMutex(pCodec->hMutex);
	Rtos_Free(pCodec);
}

int fail(const char *pLine)
{
	std::fputs(pLine, stderr);
	destroy_parts(g_pCodec);
	g_pCodec = nullptr;
	return -1;
}

// Counts the occupied slots of pEncodes under the codec's mutex, which must therefore exist.
int32_t live_channels(AL_Codec *pCodec)
{
	alcodec::RtosLock guard(pCodec->hMutex);
	int32_t iLive = 0;
	for (AL_CodecEncode *pEncode : pCodec->pEncodes)
		iLive += pEncode ? 1 : 0;
	return iLive;
}

// Goes from the encoder's first layer to its channel id, then looks the id up in the scheduler.
// Callers must handle a null result.
TChannelCtx *channel_ctx(AL_HEncoder hEnc)
{
	TEncCtx *pCtx = hEnc->pCtx;
	uint8_t uId = AL_SchedulerCpu_GetChannelId(pCtx->tLayerCtx[0].hChannel);
	return AL_SchedulerEnc_GetChannelCtx(&pCtx->pScheduler->tSchedulerEnc, uId);
}

} // namespace

extern "C" {

int AL_Codec_Create(void)
{
	// Repeated creates succeed without being counted, so one destroy with no live channels ends
	// the codec for all of them.
	if (g_pCodec)
		return 0;
	g_pCodec = static_cast<AL_Codec *>(Rtos_Malloc(sizeof(AL_Codec)));
	if (!g_pCodec) {
		std::fputs("malloc AL_Codec failed\n", stderr);
		return -1;
	}
	std::memset(g_pCodec, 0, sizeof *g_pCodec);
	g_pCodec->pIpCtrl = AL_Board_Create(kDevice);
	if (!g_pCodec->pIpCtrl)
		return fail("AL_Board_Create failed\n");
	g_pCodec->pDmaAllocator = createDmaAllocator(kDevice);
	if (!g_pCodec->pDmaAllocator)
		return fail("createDmaAllocator failed\n");
	g_pCodec->pScheduler = AL_SchedulerCpu_Create(g_pCodec->pIpCtrl, g_pCodec->pDmaAllocator);
	if (!g_pCodec->pScheduler)
		return fail("AL_SchedulerCpu_Create failed\n");
	g_pCodec->pTimer = AL_HwTimerInit(&s_tTimer, g_pCodec->pIpCtrl);
	if (!g_pCodec->pTimer)
		return fail("AL_HwTimerInit failed\n");
	g_pCodec->hMutex = Rtos_CreateMutex();
	if (!g_pCodec->hMutex)
		return fail("malloc AL_Codec failed\n");
	return 0;
}

void AL_Codec_Destroy(void)
{
	if (!g_pCodec)
		return;
	// Live channels still run on the scheduler, the allocator and the board: the codec stays
	// until the last of them is destroyed, and a later create finds it.
	int32_t iLive = live_channels(g_pCodec);
	if (iLive != 0) {
		std::fprintf(stderr, "AL_Codec_Destroy refused: %d channels still exist\n",
		             int(iLive));
		return;
	}
	destroy_parts(g_pCodec);
	g_pCodec = nullptr;
}

uintptr_t AL_Codec_Encode_GetStreamMngrCtx(AL_HEncoder hEnc)
{
	TChannelCtx *pChan = channel_ctx(hEnc);
	return pChan ? reinterpret_cast<uintptr_t>(pChan->pStreamMngr) : 0;
}

int AL_Codec_Encode_SetSharedStreamMngrCtx(AL_HEncoder hEnc, AL_CodecParam const *pParam)
{
	TChannelCtx *pChan = channel_ctx(hEnc);
	if (!pParam->pStreamMngrCtx || !pChan)
		return -1;
	// The context travels through the API as an integer, the form in which
	// AL_Codec_Encode_GetStreamMngrCtx returns it; zero is refused above.
	pChan->pSharedStreamMngr = reinterpret_cast<TStreamMngr *>(pParam->pStreamMngrCtx);
	return 0;
}

int AL_Codec_Encode_SetSharedEncCtx(AL_HEncoder hEnc, AL_CodecParam const *pParam)
{
	if (!pParam->pEncCtx)
		return -1;
	hEnc->pCtx->pSharedCtx = reinterpret_cast<TEncCtx *>(pParam->pEncCtx);
	return 0;
}

void *AL_Codec_Encode_GetHandle(void *pHandle)
{
	// Reads the pointer stored at the very start of the object, so pHandle must not be null and
	// that first field must stay first.
	return *static_cast<void **>(pHandle);
}
}

// Holders of a buffer: the reference count, changed atomically from any thread without the
// buffer's mutex, and the pool the buffer goes back to.
#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

extern "C" {

int32_t AL_Buffer_Ref(TBuffer *pBuf)
{
	return Rtos_AtomicIncrement(&pBuf->iRefCount);
}

void AL_Buffer_Unref(TBuffer *pBuf)
{
	int32_t iRefCount = Rtos_AtomicDecrement(&pBuf->iRefCount);
	AL_Assert(iRefCount >= 0);
	// Only the holder that dropped the count to 0 sees 0, so the callback runs once per drop.
	if (iRefCount == 0 && pBuf->pCallBack)
		pBuf->pCallBack(pBuf);
}

void AL_Buffer_SetBufPool(TBuffer *pBuf, void *pBufPool)
{
	alcodec::RtosLock lock(pBuf->pLock);
	pBuf->pBufPool = pBufPool;
}

void *AL_Buffer_GetBufPool(TBuffer const *pBuf)
{
	alcodec::RtosLock lock(pBuf->pLock);
	return pBuf->pBufPool;
}
}

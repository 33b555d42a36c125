// The typed records hung on a buffer. The list is an array of exactly as many entries as records,
// changed and searched under the buffer's mutex; a record itself is used without the lock.
#include <algorithm>

#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

using alcodec::RtosLock;

namespace {

// A new array of COUNT entries holding the first COUNT of the list; null on a shortage.
TMetaData **copy_list(TBuffer const *pBuf, int32_t count)
{
	auto **pMeta = static_cast<TMetaData **>(Rtos_Malloc(sizeof(TMetaData *) * size_t(count)));
	if (pMeta && pBuf->iMetaCount > 0)
		Rtos_Memcpy(pMeta, pBuf->pMeta,
		            sizeof(TMetaData *) * size_t(std::min(count, pBuf->iMetaCount)));
	return pMeta;
}

} // namespace

extern "C" {

bool AL_Buffer_AddMetaData(TBuffer *pBuf, TMetaData *pMeta)
{
	RtosLock lock(pBuf->pLock);
	TMetaData **pNewList = copy_list(pBuf, pBuf->iMetaCount + 1);
	if (!pNewList)
		return false;
	pNewList[pBuf->iMetaCount] = pMeta;
	Rtos_Free(pBuf->pMeta);
	pBuf->pMeta = pNewList;
	pBuf->iMetaCount++;
	return true;
}

bool AL_Buffer_RemoveMetaData(TBuffer *pBuf, TMetaData *pMeta)
{
	RtosLock lock(pBuf->pLock);
	for (int32_t i = 0; i < pBuf->iMetaCount; i++) {
		if (pBuf->pMeta[i] != pMeta)
			continue;
		int32_t iLast = pBuf->iMetaCount - 1;
		pBuf->pMeta[i] = pBuf->pMeta[iLast];
		pBuf->iMetaCount = iLast;
		if (iLast == 0) {
			Rtos_Free(pBuf->pMeta);
			pBuf->pMeta = nullptr;
		} else if (TMetaData **pNewList = copy_list(pBuf, iLast)) {
			// On a shortage the larger array stays; its last entry is unused.
			Rtos_Free(pBuf->pMeta);
			pBuf->pMeta = pNewList;
		}
		return true;
	}
	return false;
}

TMetaData *AL_Buffer_GetMetaData(TBuffer const *pBuf, AL_EMetaType eType)
{
	RtosLock lock(pBuf->pLock);
	for (int32_t i = 0; i < pBuf->iMetaCount; i++) {
		if (pBuf->pMeta[i]->eType == uint32_t(eType))
			return pBuf->pMeta[i];
	}
	return nullptr;
}
}

/*
 * Hangs a record of callbacks on a source buffer as metadata, then looks it up again at launch and
 * at release to call whichever callbacks are set.
 */
#include "src/vov/video/alcodec/lib_common_enc/source_hooks.h"

#include "src/vov/video/alcodec/lib_common/meta_record.h"

namespace {

TMetaData *clone_hooks(TMetaData *pMeta)
{
	TSourceHooks *pCopy = AL_SourceHooks_Create();
	if (!pCopy)
		return nullptr;
	const auto *pHooks = reinterpret_cast<const TSourceHooks *>(pMeta);
	// The struct assignment below overwrites tMeta as well, so the header made for the new record
	// is saved first and put back; the callbacks and pUser stay the same as in the original.
	TMetaData header = pCopy->tMeta;
	*pCopy = *pHooks;
	pCopy->tMeta = header;
	return &pCopy->tMeta;
}

} // namespace

extern "C" {

TSourceHooks *AL_SourceHooks_Create(void)
{
	return alcodec::new_record<TSourceHooks>(AL_META_TYPE_SOURCE_HOOKS, clone_hooks);
}

TSourceHooks *AL_SourceHooks_Get(TBuffer *pSrc)
{
	if (!pSrc)
		return nullptr;
	return reinterpret_cast<TSourceHooks *>(
	        AL_Buffer_GetMetaData(pSrc, AL_EMetaType(AL_META_TYPE_SOURCE_HOOKS)));
}

void AL_SourceHooks_PreLaunch(TBuffer *pSrc, int32_t iValue)
{
	TSourceHooks *pHooks = AL_SourceHooks_Get(pSrc);
	if (!pHooks)
		return;
	if (pHooks->pfnPreLaunch)
		pHooks->pfnPreLaunch(pHooks->pUser, pSrc, iValue);
	if (pHooks->pfnSubmitted)
		pHooks->pfnSubmitted(pHooks->pUser, pSrc);
}

void AL_SourceHooks_Release(TBuffer *pSrc)
{
	TSourceHooks *pHooks = AL_SourceHooks_Get(pSrc);
	if (pHooks && pHooks->pfnRelease)
		pHooks->pfnRelease(pHooks->pUser, pSrc, 1);
}
}

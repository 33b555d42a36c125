// The set-up and tear-down of a handle whose implementation lives in its allocator's memory,
// guarded by a mutex of its own: the GOP manager and the rate control share this shape.
#pragma once

#include <new>
#include <utility>

#include "src/vov/video/alcodec/lib_common/allocate_named.h"
#include "src/vov/video/alcodec/lib_fpga/allocator.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

namespace alcodec {

// Builds IMPL from ARGS in memory named PNAME of PALLOCATOR and gives CTX its operations and a
// new mutex; false, with nothing left held, when the memory, the mutex or what IMPL allocates for
// itself is missing.
template <class Impl, class Ctx, class Ops, class... Args>
bool place_impl(Ctx &ctx, TAllocator *pAllocator, const char *pName, const Ops &ops, Args &&...args)
{
	AL_HANDLE hImpl = allocate_named(pAllocator, sizeof(Impl), pName);
	void *pMemory = hImpl ? pAllocator->vtable->pfnGetVirtualAddr(pAllocator, hImpl) : nullptr;
	AL_Mutex mutex = pMemory ? Rtos_CreateMutex() : nullptr;
	if (!mutex) {
		if (hImpl)
			pAllocator->vtable->pfnFree(pAllocator, hImpl);
		return false;
	}
	void *pImpl;
	try {
		pImpl = new (pMemory) Impl(std::forward<Args>(args)...);
	} catch (const std::bad_alloc &) {
		Rtos_DeleteMutex(mutex);
		pAllocator->vtable->pfnFree(pAllocator, hImpl);
		return false;
	}
	ctx.pOps = &ops;
	ctx.Mutex = mutex;
	ctx.pAllocator = pAllocator;
	ctx.hImpl = hImpl;
	ctx.pImpl = pImpl;
	return true;
}

// Undoes place_impl; a handle never set up, or already released, is left as it is.
template <class Impl, class Ctx>
void release_impl(Ctx &ctx)
{
	if (!ctx.pImpl)
		return;
	static_cast<Impl *>(ctx.pImpl)->~Impl();
	ctx.pAllocator->vtable->pfnFree(ctx.pAllocator, ctx.hImpl);
	Rtos_DeleteMutex(ctx.Mutex);
	ctx = Ctx{};
}

} // namespace alcodec

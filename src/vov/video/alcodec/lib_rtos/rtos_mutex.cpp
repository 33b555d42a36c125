#include "src/vov/video/alcodec/lib_rtos/rtos_mutex.h"

#include <new>

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

extern "C" {

AL_Mutex Rtos_CreateMutex(void)
{
	// Null on a shortage, as every creator of the layer: the callers test for it.
	return new (std::nothrow) AL_MutexObject;
}

void Rtos_DeleteMutex(AL_Mutex Mutex)
{
	delete Mutex;
}

bool Rtos_GetMutex(AL_Mutex pMutex)
{
	AL_Assert(pMutex);
	pMutex->lock.lock();
	return true;
}

bool Rtos_ReleaseMutex(AL_Mutex Mutex)
{
	AL_Assert(Mutex);
	Mutex->lock.unlock();
	return true;
}
}

// Holds an AL_Mutex for the scope of a block.
#pragma once

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

namespace alcodec {

class RtosLock {
public:
	explicit RtosLock(AL_Mutex mutex) : mutex_(mutex) { Rtos_GetMutex(mutex_); }
	~RtosLock() { Rtos_ReleaseMutex(mutex_); }
	RtosLock(const RtosLock &) = delete;
	RtosLock &operator=(const RtosLock &) = delete;

private:
	AL_Mutex mutex_;
};

} // namespace alcodec

// The object behind an AL_Mutex: recursive, so a library path that locks an object and calls
// another function locking it again is correct.
#pragma once

#include <mutex>

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

struct AL_MutexObject {
	std::recursive_mutex lock;
};

// The reference counts of the library: one sequentially consistent read-modify-write each, so the
// change is ordered with everything before and after it on every thread.
#include <atomic>

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

extern "C" {

int32_t Rtos_AtomicIncrement(int32_t *iVal)
{
	return ++std::atomic_ref<int32_t>(*iVal);
}

int32_t Rtos_AtomicDecrement(int32_t *iVal)
{
	return --std::atomic_ref<int32_t>(*iVal);
}
}

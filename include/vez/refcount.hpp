// Shared reference counters of the image library (matrix data blocks, vez::Ptr). The counters stay
// plain 4-byte ints in their places, reached through int*, but every change is atomic, so headers
// that share a block may be copied and released on different threads without a double free.
#pragma once

#include <atomic>

namespace vez {

// Adds delta to *counter and returns the value it held before.
inline int atomicAdd(int *counter, int delta)
{
	return std::atomic_ref<int>(*counter).fetch_add(delta, std::memory_order_acq_rel);
}

// The counter's current value (for checks and tests; a snapshot only).
inline int atomicLoad(const int *counter)
{
	return std::atomic_ref<const int>(*counter).load(std::memory_order_acquire);
}

} // namespace vez

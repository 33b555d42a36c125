// What every client-library worker thread is given: the caller's argument, the channel index the
// thread works on and the caller's callback. The thread keeps its own copy.
#pragma once

#include <cstdint>

namespace qv {

template <class Callback>
struct QvThreadArg {
	int32_t userArg;
	int32_t index;
	Callback callback;
};

} // namespace qv

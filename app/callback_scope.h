// Whether the calling thread is inside one of the client library's callbacks (a stream, the
// microphone, person detection). A call into the library from there never waits for a library
// thread: the thread it would wait for may be the caller's own, or one waiting for the caller.
// Stops from a callback only ask; the thread asked releases what it holds as it ends, and the next
// stop or start from outside joins it.
#pragma once

#include "platform/stoppable_thread.h"

namespace qv {

// Marks the calling thread as inside a callback for as long as it lives.
class CallbackScope {
public:
	CallbackScope();
	~CallbackScope();
	CallbackScope(const CallbackScope &) = delete;
	CallbackScope &operator=(const CallbackScope &) = delete;

private:
	bool outer_;
};

bool in_callback();

// Stops THREAD: from a callback only asks; otherwise as THREAD.stop(). True once joined.
bool stop_unless_in_callback(plat::StoppableThread &thread);

} // namespace qv

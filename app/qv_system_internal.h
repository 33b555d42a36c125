// What the client library's threads owe its shut-down: a Qv_SystemDeinit called from a callback
// only asks every thread to stop, and the rest of the shut-down runs on the caller's thread once
// its body is over.
#pragma once

namespace qv {

// Called by every stream, microphone and detection thread as its body ends, with no lock held:
// runs the rest of a shut-down that a callback of this thread asked for.
void qv_system_thread_ends();

} // namespace qv

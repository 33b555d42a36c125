// The chip's replies: one socket bound to the reply port and one receive thread that dispatches
// every datagram. Both stay for the life of the process once started.
#pragma once

namespace qv {

inline constexpr int kWifiReplyMax = 1024;

// Binds the reply port and starts the receive thread: 0 started, -1 failed or already running.
int hichannel_start(void);
// Clears the running flag; the thread, its socket and the binding stay until the process ends.
void hichannel_stop(void);
// 1 while the receive thread runs and has not been told to stop, else 0.
int hichannel_running(void);

} // namespace qv

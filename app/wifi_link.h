// The datagram link to the Wi-Fi chip's relay on the loopback interface: commands go out to port
// 8822, one socket per message; replies arrive on port 8823 and are dispatched by one receive
// thread that the link owns for the life of the process.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>

inline constexpr const char *kWifiRelayAddress = "127.0.0.1";
inline constexpr uint16_t kWifiCommandPort = 8822;
inline constexpr uint16_t kWifiReplyPort = 8823;
inline constexpr int kWifiReplyMax = 1024;

// Sends LEN bytes of DATA as one datagram without waiting: 0 sent, -1 failed (printed).
int hichannel_send(const void *data, int len);
// Binds the reply port and starts the receive thread: 0 started, -1 failed or already running.
int hichannel_start(void);
// Clears the running flag; the thread, its socket and the binding stay until the process ends.
void hichannel_stop(void);
// 1 while the receive thread runs and has not been told to stop, else 0.
int hichannel_running(void);

// Test seam: the call that puts one datagram on the wire (sendto(2) by default). Null restores it.
using WifiDatagramSender = ssize_t (*)(int fd, const void *buf, size_t len, int flags,
                                       const struct sockaddr *to, socklen_t to_len);
void hichannel_set_datagram_sender(WifiDatagramSender sender);

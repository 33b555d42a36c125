// Commands to the Wi-Fi chip's relay: one datagram each, on a socket of its own.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

// Sends LEN bytes of DATA as one datagram without waiting: 0 sent, -1 failed (printed).
int hichannel_send(const void *data, int len);

// Test seam: the call that puts one datagram on the wire (sendto(2) by default). Null restores it.
using WifiDatagramSender = ssize_t (*)(int fd, const void *buf, size_t len, int flags,
                                       const struct sockaddr *to, socklen_t to_len);
void hichannel_set_datagram_sender(WifiDatagramSender sender);

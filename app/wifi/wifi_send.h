// Commands to the Wi-Fi chip's relay: one datagram each, on a socket of its own connected to the
// relay, so a relay that is not listening shows at once as "connection refused".
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace qv {

// Sends LEN bytes of DATA as one datagram without waiting: 0 sent, -1 failed (printed).
int hichannel_send(const void *data, int len);

// The same, but returns 0 or the failure's errno (printed as hichannel_send prints it), so a caller
// can tell a relay that is not listening (ECONNREFUSED) from a passing shortage.
int wifi_send_datagram(const void *data, size_t len);

// Test seam: the call that puts one datagram on the connected socket (send(2) by default). Null
// restores it.
using WifiDatagramSender = ssize_t (*)(int fd, const void *buf, size_t len, int flags);
void hichannel_set_datagram_sender(WifiDatagramSender sender);

} // namespace qv

// Where the Wi-Fi chip's relay is reached on the loopback interface: commands go to its port,
// replies come back to the program's.
#pragma once

#include <cstdint>

namespace qv {

inline constexpr const char *kWifiRelayAddress = "127.0.0.1";
inline constexpr uint16_t kWifiCommandPort = 8822;
inline constexpr uint16_t kWifiReplyPort = 8823;

} // namespace qv

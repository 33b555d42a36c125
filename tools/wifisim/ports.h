// Where the relay listens for the program's commands and where it sends the chip's replies.
#pragma once

#include <cstdint>

namespace wifisim {

inline constexpr uint16_t kCommandPort = 8822;
inline constexpr uint16_t kReplyPort = 8823;

} // namespace wifisim

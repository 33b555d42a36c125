// One event of the relay's log as a line for a reader.
#pragma once

#include <chrono>
#include <string>

#include "tools/wifisim/wifisim.h"

namespace wifisim {

// "<microseconds since START> us <rx|tx|note> <size> <text>", without a line end: a datagram's
// printable bytes as they are, the others as \xNN, and a long one cut after its first bytes.
std::string event_line(const SimEvent &event, std::chrono::steady_clock::time_point start);

} // namespace wifisim

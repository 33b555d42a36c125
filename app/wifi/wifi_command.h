// Puts one command text of the Wi-Fi chip on the link.
#pragma once

#include <cstddef>
#include <string_view>

namespace qv {

// Sends TEXT without a terminating NUL: 0 sent, -1 failed.
int wifi_send_text(std::string_view text);

// Formats into a buffer of BOUND bytes, terminator included (a longer text is cut there), and
// sends the result.
int wifi_send_formatted(size_t bound, const char *format, ...)
        __attribute__((format(printf, 2, 3)));

} // namespace qv

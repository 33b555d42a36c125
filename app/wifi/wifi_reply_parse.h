// Field splitting and number conversion for the Wi-Fi chip's reply texts.
#pragma once

#include <cstdint>

namespace qv {

// Copies the next "||"-separated field of TEXT into FIELD (SIZE bytes, so at most SIZE - 1
// characters) and returns where the following field starts, never past TEXT's terminator; null
// when the field is empty or too long. The byte before TEXT must be readable: it decides whether a
// leading '|' ends the field (in a reply it is the code byte, later the separator's second bar).
const char *host_cmd_parse_arg(const char *text, char *field, int size);

// TEXT as a decimal number, held to the range of the chip's 32-bit fields.
int32_t wifi_reply_number(const char *text);

} // namespace qv

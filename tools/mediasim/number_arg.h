// Numbers given on mediasim's command line, checked whole: "banana", "12abc", an empty value or
// one out of range is no number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mediasim {

// TEXT as a decimal number within [MIN, MAX], or none.
std::optional<int64_t> number_arg(const std::string &text, int64_t min, int64_t max);

} // namespace mediasim

// The auxiliary ADC's requests, shared by the client library and the simulated converter. The
// camera's driver takes them as plain numbers, with no type letter or argument size encoded.
#pragma once

namespace plat::adc {

inline constexpr unsigned long kAdcEnable = 0;
inline constexpr unsigned long kAdcDisable = 1;
// Takes a pointer to the reference voltage in millivolts, an int32.
inline constexpr unsigned long kAdcSetVref = 2;

} // namespace plat::adc

// The capture driver of the frame-source fuzz target: it answers every request of
// "/dev/framechan0" from the input and never announces a frame. Apart from the fuzz target itself
// because the request numbers' names clash with the kernel's video header that the buffer
// manager brings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The input the next requests are answered from; replaced for each run.
void script_input(const uint8_t *data, size_t size);
// The next bytes of the input (zero-filled once the input runs out).
uint8_t take_byte();
int16_t take_int16();
bool input_empty();
// Registers the scripted driver as "/dev/framechan0".
void register_scripted_channel();

} // namespace fuzz

// Writes a frame into channel memory the way a camera's DMA engine does: straight to memory,
// leaving none of its lines in the writing CPU's caches.
#pragma once

#include <span>

namespace mediasim {

// Copies SOURCE to the start of DEST, which holds at least as many bytes. A client on another
// CPU then reads the frame from memory, as the camera's CPU reads a frame the sensor's DMA wrote,
// instead of taking each line from the service's cache; and the copy does not push that client's
// own data out of the shared cache.
void dma_write(std::span<const unsigned char> source, std::span<unsigned char> dest);

} // namespace mediasim

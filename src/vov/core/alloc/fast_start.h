// The fast-start parameters: the frame size and buffer count the boot loader announces on the
// kernel command line ("init_vw=", "init_vh=", "nrvbs=") and the ISP buffer length of
// "/proc/ncubuf_len" ("len="), for which the allocator reserves memory at start.
#pragma once

#include <cstdint>
#include <optional>

namespace vov {

struct FastStartParams {
	int width = 0;
	int height = 0;
	int nrvbs = 0;
	int ncubuf_len = 0;
};

// Reads the parameters into PARAMS (what was found before a failure stays) and raises width and
// height to the recorded sensor size; 0, or -1 (logged) when a file or key is missing.
int read_fast_start_params(FastStartParams &params);

// Bytes of the frame reservation: align16(height) x width x 3 / 2 per buffer; none when a
// parameter is negative or the product leaves 32 signed bits.
std::optional<int32_t> frame_reservation_bytes(const FastStartParams &params);
// Bytes of the ISP buffer reservation: the length rounded up to 16; none when out of range.
std::optional<int32_t> ncubuf_reservation_bytes(const FastStartParams &params);

} // namespace vov

// Where and how a core writes a slice's data: inside its window of the stream buffer only,
// escaped as continuing what is in front of it, and cut at the window's end once the slice leaves
// less than the reserve of it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sim/zvpu/core_job.h"

namespace plat::sim {

// A slice that leaves less than this of its room reports the stream full, so the core cuts it.
inline constexpr uint64_t kRoomReserve = 64;

// False, with a bus error, when the slice's window lies outside the bus or its buffer.
bool slice_window_valid(PhysBus &bus, const SliceWords &slice, ZvpuJobResult &result);

// The bytes the slice may use before it counts as overflowing.
uint64_t usable_room(const SliceWords &slice);

// Writes RBSP escaped into the slice's valid window. An AVC header written at launch sits right
// in front and may end in zero bytes; an HEVC header comes later and ends on a non-zero byte. A
// slice shorter than PAD_TO bytes is followed by zero bytes up to that size, or to the usable
// room, and counts them; they are trailing zeros after the NAL unit, never escaped.
SliceOutput write_slice_data(PhysBus &bus, const SliceWords &slice,
                             const std::vector<uint8_t> &rbsp, uint64_t pad_to = 0);

} // namespace plat::sim

// The state every move detector of the process shares: the alternation of report-only and
// detection frames, and the large-change latch. One lock keeps each step whole; detectors on
// several threads still advance the same phase and latch, as they always have.
#pragma once

#include <cstdint>

namespace ivs_move {

// One step of the alternation with phases of phase_len frames: true for a report frame. The first
// step after the process starts (or after reset_process_state) gives a report frame.
bool alternation_step(int phase_len);

// Test hook: the state of a fresh process.
void reset_process_state();

} // namespace ivs_move

// One call of the large-change latch: a non-zero input sets it (outside its off-hold) for this call
// and the next on_count calls; then for off_count calls no input can set it. Gives the latch state
// after the call. on_count and off_count are not negative.
uint8_t hold_latch(int32_t input, int32_t on_count, int32_t off_count);

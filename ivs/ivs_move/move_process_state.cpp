// The process-wide alternation and latch of the move detectors.
#include "ivs/ivs_move/move_process_state.h"

#include <mutex>
#include <type_traits>

namespace {

struct ProcessState {
	std::mutex lock;
	uint8_t alt_on = 0;
	int32_t alt_on_left = 0;
	int32_t alt_off_left = 0;
	uint8_t latch_on = 0;
	int32_t latch_on_left = 0;
	int32_t latch_off_left = 0;
};

ProcessState &state()
{
	// Threads may use it until the process is gone: it must have no exit-time destructor.
	static_assert(std::is_trivially_destructible_v<ProcessState>);
	static ProcessState instance;
	return instance;
}

} // namespace

namespace ivs_move {

bool alternation_step(int phase_len)
{
	ProcessState &s = state();
	std::lock_guard guard(s.lock);
	// The step that switches phase is itself the phase's first frame, so one fewer remains:
	// phase_len 3 gives true three times, then false three times.
	const int32_t rest = phase_len - 1;
	if (s.alt_on) {
		if (s.alt_on_left != 0) {
			s.alt_on_left--;
			return true;
		}
		s.alt_on = 0;
		s.alt_off_left = rest;
		return false;
	}
	if (s.alt_off_left != 0) {
		s.alt_off_left--;
		return false;
	}
	s.alt_on = 1;
	s.alt_on_left = rest;
	return true;
}

void reset_process_state()
{
	ProcessState &s = state();
	std::lock_guard guard(s.lock);
	s.alt_on = s.latch_on = 0;
	s.alt_on_left = s.alt_off_left = s.latch_on_left = s.latch_off_left = 0;
}

} // namespace ivs_move

// With on_count 2, off_count 1 and a constantly non-zero input, the calls give 1, 1, 1, 0, 0, then
// 1 again. The clearing call comes on top of off_count.
uint8_t hold_latch(int32_t input, int32_t on_count, int32_t off_count)
{
	ProcessState &s = state();
	std::lock_guard guard(s.lock);
	if (s.latch_on) {
		// The input is not looked at while the latch is on, so it cannot prolong the hold.
		if (s.latch_on_left != 0) {
			s.latch_on_left--;
		} else {
			s.latch_on = 0;
			s.latch_off_left = off_count;
		}
	} else if (input != 0 && s.latch_off_left == 0) {
		s.latch_on = 1;
		s.latch_on_left = on_count;
	} else if (s.latch_off_left != 0) {
		// The off-hold runs down whatever the input is; an input during it is dropped, not
		// remembered.
		s.latch_off_left--;
	}
	return s.latch_on;
}

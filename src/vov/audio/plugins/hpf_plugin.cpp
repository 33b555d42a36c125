// libhpf.so: a second-order high-pass filter in fixed point, working in place on any number of
// samples.
//
//   y[n] = (b0 x[n] + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] + a2 y[n-2]) / 4096
//
// with the coefficients in Q12. The output history keeps 12 fractional bits (a 32-bit Q12 value
// stored as two 16-bit halves), so the feedback path does not lose precision to the 16-bit
// output; each output sample is rounded to the nearest integer and saturated to int16.
//
// Test controls: the call counters below can be read through dlsym, and ZERCAM_HPF_FAIL=process
// makes every process call fail.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

#include "src/vov/audio/audio_plugin_api.h"
#include "src/vov/audio/plugins/plugin_faults.h"

extern "C" {
std::atomic<int> zercam_hpf_process_calls{0};
std::atomic<int> zercam_hpf_last_samples{0};
}

namespace {

constexpr int kFractionBits = 12;
constexpr int64_t kHalf = int64_t{1} << (kFractionBits - 1);

int32_t load_output(const int16_t *halves)
{
	uint32_t high = static_cast<uint16_t>(halves[0]);
	uint32_t low = static_cast<uint16_t>(halves[1]);
	return static_cast<int32_t>(high << 16 | low);
}

void store_output(int16_t *halves, int32_t value)
{
	halves[0] = static_cast<int16_t>(static_cast<uint32_t>(value) >> 16);
	halves[1] = static_cast<int16_t>(static_cast<uint32_t>(value) & 0xffff);
}

int16_t saturate(int64_t value)
{
	return static_cast<int16_t>(std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(),
	                                                std::numeric_limits<int16_t>::max()));
}

} // namespace

extern "C" {

int audio_process_hpf_create(int16_t *x_history, int16_t *y_history, int x_first, int y_first,
                             int x_count, int y_count)
{
	if (!x_history || !y_history || x_first < 0 || y_first < 0 || x_count < 0 || y_count < 0)
		return -1;
	std::fill(x_history + x_first, x_history + x_first + x_count, 0);
	std::fill(y_history + y_first, y_history + y_first + y_count, 0);
	return 0;
}

int audio_process_hpf_process(HpfState *state, int16_t *samples, int32_t count)
{
	zercam_hpf_process_calls++;
	zercam_hpf_last_samples = count;
	if (zercam::plugins::fails("ZERCAM_HPF_FAIL", "process"))
		return -1;
	if (!state || !state->coeffs || !samples || count < 0)
		return -1;
	const int16_t *c = state->coeffs;
	int32_t y1 = load_output(&state->y[0]);
	int32_t y2 = load_output(&state->y[2]);
	for (int32_t i = 0; i < count; i++) {
		int64_t input = samples[i];
		int64_t feedforward =
		        c[0] * input + c[1] * int64_t{state->x[0]} + c[2] * int64_t{state->x[1]};
		int64_t feedback =
		        (c[3] * int64_t{y1} + c[4] * int64_t{y2} + kHalf) >> kFractionBits;
		// The new output in Q12, kept within the 32 bits of the history.
		int64_t output = std::clamp<int64_t>(feedforward + feedback,
		                                     std::numeric_limits<int32_t>::min(),
		                                     std::numeric_limits<int32_t>::max());
		y2 = y1;
		y1 = static_cast<int32_t>(output);
		state->x[1] = state->x[0];
		state->x[0] = samples[i];
		samples[i] = saturate((output + kHalf) >> kFractionBits);
	}
	store_output(&state->y[0], y1);
	store_output(&state->y[2], y2);
	return 0;
}

int audio_process_hpf_free(HpfState *)
{
	return 0;
}

} // extern "C"

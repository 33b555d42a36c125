/*
 * Cuts a period of 16-bit samples into blocks and passes them in order to the plug-in functions
 * given by the caller. Filter history and gain-control state live behind the caller's pointers and
 * carry over between blocks. The first failing block ends the run with -1, with earlier blocks
 * already processed.
 */
#include "src/vov/audio/audio_process.h"

#include <cstdio>

namespace vov::audio {

namespace {

// Bytes of one filter call's block: 10 ms at 8000 Hz.
constexpr int kFilterBlockBytes = 160;

constexpr int16_t kCoefficients8000[5] = {3798, -7596, 3798, 7807, -3733};
constexpr int16_t kCoefficientsOther[5] = {3665, -7330, 3665, 7285, -3280};

} // namespace

void InitializeFilter(HpfState &state, uint32_t samplerate, HpfCreateFn create)
{
	state.coeffs = samplerate == 8000 ? kCoefficients8000 : kCoefficientsOther;
	create(state.x, state.y, 0, 0, 2, 4);
}

int _ao_HPF_Filter(HpfProcessFn process, HpfState *state, int16_t *samples, int bytes)
{
	int count = bytes / kFilterBlockBytes;
	// Under 160 bytes nothing is filtered, and the division below never sees a zero count.
	if (count < 1)
		return 0;
	int total = bytes / 2;
	// Spreads the samples over the blocks: 500 bytes make 3 blocks of 83 samples and a last one of
	// 1.
	int per_call = total / count;
	for (int at = 0; at < total; at += per_call) {
		int length = at + per_call <= total ? per_call : total - at;
		if (process(state, samples + at, length) != 0) {
			std::printf("%s: Filter error\n", "_ao_HPF_Filter");
			return -1;
		}
	}
	return 0;
}

int _ao_Agc_Process(AgcProcessFn process, void *agc, const int16_t *in, int16_t block, int16_t *out,
                    int32_t in_level, int32_t *out_level, int16_t echo, uint8_t *saturation_warning,
                    int bytes)
{
	// A block of 0 or less would keep the loop from advancing.
	if (block <= 0)
		return -1;
	int total = bytes / 2;
	for (int at = 0; at < total; at += block) {
		int16_t length = static_cast<int16_t>(at + block <= total ? block : total - at);
		const int16_t *input = in + at;
		int16_t *output = out + at;
		if (process(agc, &input, 1, length, &output, in_level, out_level, echo,
		            saturation_warning) != 0) {
			std::printf("%s, line %d : agc proccess error\n", "_ao_Agc_Process",
			            __LINE__);
			return -1;
		}
	}
	return 0;
}

} // namespace vov::audio

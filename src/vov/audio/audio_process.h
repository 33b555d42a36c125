// The per-period drivers of the two processing steps, and the filter's coefficient choice
// (defined in audio_process.cpp).
#pragma once

#include <cstdint>

#include "src/vov/audio/audio_plugin_api.h"

namespace vov::audio {

// Chooses the coefficient set for SAMPLERATE and clears the filter's history through the
// plug-in's create call.
void InitializeFilter(HpfState &state, uint32_t samplerate, HpfCreateFn create);

// Filters BYTES of 16-bit samples in place in blocks of 10 ms at 8000 Hz (80 samples), the
// remainder of a period that is not a whole number of blocks included; 0 or -1.
int _ao_HPF_Filter(HpfProcessFn process, HpfState *state, int16_t *samples, int bytes);

// Runs the gain control over BYTES of 16-bit samples in blocks of BLOCK samples, the remainder
// included; 0 or -1.
int _ao_Agc_Process(AgcProcessFn process, void *agc, const int16_t *in, int16_t block, int16_t *out,
                    int32_t in_level, int32_t *out_level, int16_t echo, uint8_t *saturation_warning,
                    int bytes);

} // namespace vov::audio

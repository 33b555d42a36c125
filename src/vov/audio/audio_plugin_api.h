/* The interface of the audio processing plug-ins "libhpf.so" and "libagc.so": the records both
 * sides share and the symbols audio output binds by name. The symbols are defined by the plug-ins
 * (the project's own in plugins/hpf_plugin.cpp and plugins/agc_plugin.cpp). */
#ifndef ZERCAM_VOV_AUDIO_AUDIO_PLUGIN_API_H
#define ZERCAM_VOV_AUDIO_AUDIO_PLUGIN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* High-pass filter state: the output history in extended precision (previous output, then the
 * one before, each as high and low 16-bit halves), the input history (previous input, then the
 * one before) and the five coefficients {b0, b1, b2, a1, a2} in Q12. */
typedef struct {
	int16_t y[4];
	int16_t x[2];
	const int16_t *coeffs;
} HpfState;

/* Gain-control configuration: the level to aim at in dB below full scale, the most gain the
 * control may add in dB, and whether peaks are limited to the target level. */
typedef struct {
	int16_t targetLevelDbfs;
	int16_t compressionGaindB;
	uint8_t limiterEnable;
} AgcConfig;

/* libagc.so */
void *audio_process_agc_create(void);
int audio_process_agc_set_config(void *agc, int32_t min_level, int32_t max_level, int16_t mode,
                                 int32_t samplerate, AgcConfig config);
int audio_process_agc_get_config(void *agc, AgcConfig *config);
int audio_process_agc_process(void *agc, const int16_t *const *in, int16_t bands, int16_t samples,
                              int16_t *const *out, int32_t in_level, int32_t *out_level,
                              int16_t echo, uint8_t *saturation_warning);
void audio_process_agc_free(void *agc);

/* libhpf.so */
int audio_process_hpf_create(int16_t *x_history, int16_t *y_history, int x_first, int y_first,
                             int x_count, int y_count);
int audio_process_hpf_process(HpfState *state, int16_t *samples, int32_t count);
int audio_process_hpf_free(HpfState *state);

typedef void *(*AgcCreateFn)(void);
typedef int (*AgcSetConfigFn)(void *, int32_t, int32_t, int16_t, int32_t, AgcConfig);
typedef int (*AgcGetConfigFn)(void *, AgcConfig *);
typedef int (*AgcProcessFn)(void *, const int16_t *const *, int16_t, int16_t, int16_t *const *,
                            int32_t, int32_t *, int16_t, uint8_t *);
typedef void (*AgcFreeFn)(void *);
typedef int (*HpfCreateFn)(int16_t *, int16_t *, int, int, int, int);
typedef int (*HpfProcessFn)(HpfState *, int16_t *, int32_t);
typedef int (*HpfFreeFn)(HpfState *);

#ifdef __cplusplus
}
#endif

#endif

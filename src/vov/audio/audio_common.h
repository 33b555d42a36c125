/* Sample scaling shared by audio output's sending and flushing paths (defined in audio_common.cpp,
 * on the scaling of volume_law.h). */
#ifndef ZERCAM_VOV_AUDIO_AUDIO_COMMON_H
#define ZERCAM_VOV_AUDIO_AUDIO_COMMON_H

#ifdef __cplusplus
extern "C" {
#endif

/* Scales LEN bytes of BITS-bit samples from SRC into DST by GAIN. 16-bit samples are truncated
 * toward zero and limited to -32767..32767; 8-bit ones keep the low 8 bits. */
void _audio_set_volume(const void *src, void *dst, int len, int bits, double gain);

#ifdef __cplusplus
}
#endif

#endif

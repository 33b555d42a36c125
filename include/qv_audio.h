/* The client library's audio: live PCM frames and raw PCM files played on local audio output,
 * its volume, and the microphone's frames from the media service. */
#ifndef QV_AUDIO_H
#define QV_AUDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called from the audio-input thread once per frame; TIME is the arrival time in milliseconds of
 * the wall clock, kept in 32 bits. DATA is valid only during the call. */
typedef void (*QvAudioInCallback)(int32_t userArg, void *data, int32_t length, int32_t time);

/* Plays LENGTH bytes of 16-bit mono PCM at 16000 Hz, unless a file is playing (then dropped). */
void Qv_AudioPlayFrame(void *pcm, int32_t length);
/* Plays the raw PCM file PATH from a thread of its own, after an earlier file ends or after
 * about 5 s: 0, or the thread-creation error number. */
int Qv_AudioPlayFile(const char *path);
int Qv_AudioPlaySetVolume(int volume);
/* Starts the microphone: CALLBACK gets every frame until the library shuts down. The callback may
 * call any function of the library, which then waits for no library thread (see Qv_SystemDeinit
 * and Qv_VideoStreamStop); failing fetches back off as a stream's do. */
void Qv_AudioStreamStartMicrophone(int32_t userArg, QvAudioInCallback callback);
int Qv_AudioSetMicrophoneMute(int32_t mute);

#ifdef __cplusplus
}
#endif

#endif /* QV_AUDIO_H */

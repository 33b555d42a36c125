/* Start-up and shut-down of the camera-side client library, and its local audio output. */
#ifndef QV_SYSTEM_H
#define QV_SYSTEM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the Wi-Fi receiver, the media-service client with its system channel and thread, local
 * audio output and the frame channel: 0, or -1 when a channel or the system thread fails. */
int Qv_SystemInit(void);
/* Stops what Qv_SystemInit started, in reverse. From a stream, microphone or person detection
 * callback it only asks every thread of the library to stop and returns; the rest of the shut-down
 * runs on the callback's thread as that ends. Called from outside while such a shut-down is under
 * way, it returns once that is done. */
void Qv_SystemDeinit(void);

/* Local audio output on device 0, channel 0: 16000 Hz, 16-bit mono, volume 60, gain 28. */
int Qv_AudioPlayInit(void);
/* Flushes, then disables the channel and the device, each step whatever the one before did: 0, or
 * -1 when any failed. Without an init since the last deinit there is nothing to take down: -1
 * without a line. */
int Qv_AudioPlayDeinit(void);

#ifdef __cplusplus
}
#endif

#endif /* QV_SYSTEM_H */

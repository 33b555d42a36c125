/* One frame of PCM audio, as audio output takes it and the media-service client hands it out. */
#ifndef ZERCAM_VOV_AUDIO_FRAME_H
#define ZERCAM_VOV_AUDIO_FRAME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 32 bytes on the 32-bit camera; virAddr is pointer-width, so the record is larger on a 64-bit
 * host. */
typedef struct VOVAudioPcmFrame {
	int32_t bitwidth;
	int32_t soundmode;
	/* The PCM bytes. */
	void *virAddr;
	/* Physical address, or the shared-memory id on a System V shared-memory wall. */
	uint32_t phyAddr;
	int64_t timeStamp;
	uint32_t seq;
	/* Number of bytes; 0 marks an invalid record. */
	int32_t len;
} VOVAudioPcmFrame;

#ifdef __cplusplus
}
#endif

#endif

/* Audio output: one device (id 0) with one channel (id 0) playing signed 16-bit PCM. Defined in
 * src/vov/audio/ao.cpp.
 *
 * Results: 0, or -1 for another device or channel id, a null pointer or a failed step (its reason
 * goes to the kernel log).
 * Order: VOV_AO_SetPubAttr, VOV_AO_Enable (opens the sound device "/dev/dsp" and starts the
 * device's play thread, which the library owns), VOV_AO_EnableChn (the ring of frmNum periods),
 * then frames; down with VOV_AO_FlushChnBuf when the queued sound should still play,
 * VOV_AO_DisableChn and VOV_AO_Disable (which joins the play thread). The channel calls fail while
 * the device is disabled.
 * Threads: any call from any thread; a sender blocked in VOV_AO_SendFrame or a flush waiting for
 * the ring to drain is woken by VOV_AO_ClearChnBuf, VOV_AO_DisableChn or VOV_AO_Disable and
 * returns. */
#ifndef ZERCAM_VOV_AUDIO_H
#define ZERCAM_VOV_AUDIO_H

#include <stdint.h>

#include "vov_audio_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Device attributes. */
typedef struct {
	uint32_t samplerate; /* Hz */
	uint32_t bitwidth;   /* stored and returned only: the device always plays 16-bit */
	uint32_t soundmode;  /* channel count given to the device */
	uint32_t frmNum;     /* number of periods in the ring */
	uint32_t numPerFrm;  /* samples per frame, a whole number of 10 ms */
	uint32_t chnCnt;     /* stored and returned only */
} VOVAudioPubAttr;

/* Channel status: node counts of the ring. */
typedef struct {
	int32_t chnTotalNum;
	int32_t chnFreeNum;
	int32_t chnBusyNum;
} AoChnState;

#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
static_assert(sizeof(VOVAudioPubAttr) == 24, "VOVAudioPubAttr is six 32-bit fields on the camera");
static_assert(sizeof(AoChnState) == 12, "AoChnState is three 32-bit fields on the camera");
#else
_Static_assert(sizeof(VOVAudioPubAttr) == 24, "VOVAudioPubAttr is six 32-bit fields on the camera");
_Static_assert(sizeof(AoChnState) == 12, "AoChnState is three 32-bit fields on the camera");
#endif
#endif

/* Takes the attributes for the next VOV_AO_Enable: -1 for a zero samplerate, frmNum or
 * numPerFrm, or a numPerFrm that is not a whole number of 10 ms. The device plays periods of at
 * least 40 ms: a shorter numPerFrm is raised to that in ATTR (the caller's record is written), and
 * frames up to the caller's numPerFrm are taken. */
int VOV_AO_SetPubAttr(int audioDevId, VOVAudioPubAttr *attr);
/* The attributes as set, with the caller's numPerFrm. */
int VOV_AO_GetPubAttr(int audioDevId, VOVAudioPubAttr *attr);
/* A second Enable, and a Disable of a disabled device, do nothing and return 0. Disable disables
 * the channel first and unloads the processing plug-ins. */
int VOV_AO_Enable(int audioDevId);
int VOV_AO_Disable(int audioDevId);
/* Returns 0 without doing anything while the device is disabled. */
int VOV_AO_EnableChn(int audioDevId, int aoChn);
/* Drops what is queued and frees the ring. */
int VOV_AO_DisableChn(int audioDevId, int aoChn);
/* Copies DATA's len bytes (virAddr; at most numPerFrm samples) before it returns, so the frame
 * may be reused at once; a len of 0 or below sends nothing. Sound is queued a period at a time:
 * block 0 waits for a free node of the ring; any other value fails at once when the ring is full.
 */
int VOV_AO_SendFrame(int audioDevId, int aoChn, const VOVAudioPcmFrame *data, int block);
/* The play thread stops taking periods (pause) and takes them again (resume). */
int VOV_AO_PauseChn(int audioDevId, int aoChn);
int VOV_AO_ResumeChn(int audioDevId, int aoChn);
/* Drops the queued periods. */
int VOV_AO_ClearChnBuf(int audioDevId, int aoChn);
/* Queues the partial period padded with silence and waits until everything queued has played;
 * -1 when a clear or disable dropped some of it meanwhile. */
int VOV_AO_FlushChnBuf(int audioDevId, int aoChn);
int VOV_AO_QueryChnStat(int audioDevId, int aoChn, AoChnState *status);
/* Returns 0 without doing anything while the device is disabled. */
int VOV_AO_CacheSwitch(int audioDevId, int aoChn, int cache_en);

/* Volume in 0.5-dB steps: 60 is unity, 120 is +30 dB, -30 and below is silence. */
int VOV_AO_SetVol(int audioDevId, int aoChn, int aoVol);
int VOV_AO_GetVol(int audioDevId, int aoChn, int *vol);
int VOV_AO_SetVolMute(int audioDevId, int aoChn, int mute);
int VOV_AO_Soft_Mute(int audioDevId, int aoChn);
int VOV_AO_Soft_UNMute(int audioDevId, int aoChn);
/* Hardware gain of the driver's output stage, 0..31. */
int VOV_AO_SetGain(int audioDevId, int aoChn, int aoGain);
int VOV_AO_GetGain(int audioDevId, int aoChn, int *aoGain);

/* Processing run on every period before the volume, by the plug-ins "libagc.so" and
 * "libhpf.so" found through LD_LIBRARY_PATH, then /usr/lib and /lib. Only the attributes'
 * samplerate is read. */
int VOV_AO_EnableAgc(VOVAudioPubAttr *attr, int targetLevelDbfs, int compressionGaindB);
int VOV_AO_DisableAgc(void);
int VOV_AO_EnableHpf(VOVAudioPubAttr *attr);
int VOV_AO_DisableHpf(void);

#ifdef __cplusplus
}
#endif

#endif

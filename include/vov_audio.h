/* Audio output: one device (id 0) with one channel (id 0) playing signed 16-bit PCM. Defined in
 * src/vov/audio/ao.cpp. */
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

int VOV_AO_SetPubAttr(int audioDevId, VOVAudioPubAttr *attr);
int VOV_AO_GetPubAttr(int audioDevId, VOVAudioPubAttr *attr);
int VOV_AO_Enable(int audioDevId);
int VOV_AO_Disable(int audioDevId);
int VOV_AO_EnableChn(int audioDevId, int aoChn);
int VOV_AO_DisableChn(int audioDevId, int aoChn);
/* block 0 waits for a free node; any other value fails at once when the ring is full. */
int VOV_AO_SendFrame(int audioDevId, int aoChn, const VOVAudioPcmFrame *data, int block);
int VOV_AO_PauseChn(int audioDevId, int aoChn);
int VOV_AO_ResumeChn(int audioDevId, int aoChn);
int VOV_AO_ClearChnBuf(int audioDevId, int aoChn);
int VOV_AO_FlushChnBuf(int audioDevId, int aoChn);
int VOV_AO_QueryChnStat(int audioDevId, int aoChn, AoChnState *status);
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

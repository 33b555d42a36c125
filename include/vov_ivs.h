/* The IVS module: analysis algorithms run on the frames of the IVS pipeline group, one channel
 * thread per algorithm, with results polled per channel. */
#ifndef ZERCAM_VOV_IVS_H
#define ZERCAM_VOV_IVS_H

#include "vov_ivs_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Channels 0..63; group 0 is the only group. Every call returns 0 or -1. */
int VOV_IVS_CreateGroup(int GrpNum);
int VOV_IVS_DestroyGroup(int GrpNum);
/* Runs init, then the channel's thread; the channel receives pictures once registered to a group
 * and started. */
int VOV_IVS_CreateChn(int ChnNum, VOVIVSInterface *handler);
/* Stops the thread and runs exit; a caller still polling the channel gets -1. */
int VOV_IVS_DestroyChn(int ChnNum);
int VOV_IVS_RegisterChn(int GrpNum, int ChnNum);
int VOV_IVS_UnRegisterChn(int ChnNum);
int VOV_IVS_StartRecvPic(int ChnNum);
/* Waits up to about a second for the channel's frame in progress, then runs flushFrame. */
int VOV_IVS_StopRecvPic(int ChnNum);
/* Takes one result: timeout 0 tries once, a negative one waits until 10 s after the current whole
 * second, a positive one that many milliseconds. */
int VOV_IVS_PollingResult(int ChnNum, int timeoutMs);
int VOV_IVS_GetResult(int ChnNum, void **result);
int VOV_IVS_ReleaseResult(int ChnNum, void *result);
int VOV_IVS_GetParam(int ChnNum, void *param);
/* The algorithm receives the block through setParam before its next frame. */
int VOV_IVS_SetParam(int ChnNum, void *param);

#ifdef __cplusplus
}
#endif

#endif

/* Each device path is opened once per process, however many users share it. */
#ifndef ZERCAM_ALCODEC_DEVICE_POOL_H
#define ZERCAM_ALCODEC_DEVICE_POOL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Paths open at once. */
#define AL_DEVICE_POOL_SIZE 32

/* The descriptor of PATH (opened read-write on its first use), or -1. */
int DevicePool_Open(const char *pDeviceFile);
/* 0, or the result of closing the file when its last user leaves; -1 for a descriptor the pool
 * does not hold. */
int DevicePool_Close(int iFd);

#ifdef __cplusplus
}
#endif

#endif

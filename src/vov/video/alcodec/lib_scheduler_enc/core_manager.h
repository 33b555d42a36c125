/* The register-level driver of one encoder core (or of the JPEG core): reset, clock command,
 * end-of-stage interrupts, starts on command lists or on the JPEG command registers, and the
 * status read back after a run. Every access goes through the board's TIpCtrl. */
#ifndef ZERCAM_ALCODEC_CORE_MANAGER_H
#define ZERCAM_ALCODEC_CORE_MANAGER_H

#include <stdbool.h>
#include <stdint.h>

#include "src/vov/video/alcodec/lib_common_enc/enc_hw_status.h"
#include "src/vov/video/alcodec/lib_fpga/ip_ctrl.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_setup.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_CORE_MAX_CODECS 8
/* Bytes written back from the cache before a core reads its commands. */
#define AL_CORE_CMD_FLUSH_SIZE 0x100000u

typedef struct {
	/* Called in the board's interrupt thread at the end of a stage: slot 0 Enc1 (or JPEG), 1
	 * Enc2. */
	void (*pfnCallBack)(void *pUserParam, int iCoreId, int iSlot);
	void *pUserParam;
} TCoreManagerCallBack;

typedef struct {
	TIpCtrl *pIpCtrl;
	uint8_t *pEnc1CmdBuffer;
	uint8_t *pEnc2CmdBuffer;
	uint8_t uCoreIndex;
	int32_t iCoreId;
	TCoreManagerCallBack tCallBack;
	/* Shared by the core managers of one scheduler. */
	AL_Mutex RegsMutex;
	/* Codec numbers, the top byte of eProfile: 0 AVC, 1 HEVC, 4 JPEG. */
	int32_t iCodecs[AL_CORE_MAX_CODECS];
	int32_t iNumCodecs;
} TCoreManager;

/* Registers REG.. written from words FIRSTWORD..; a register of -1 writes nothing. */
typedef struct {
	int32_t iReg;
	uint32_t uFirstWord;
	uint32_t uCount;
} TRegisterTable;

void AL_CoreManager_InitEnc(TCoreManager *pCoreManager, TCoreManagerCallBack tCallBack,
                            TIpCtrl *pIpCtrl, uint8_t uCoreIndex, AL_Mutex RegsMutex);
void AL_CoreManager_InitJpeg(TCoreManager *pCoreManager, TCoreManagerCallBack tCallBack,
                             TIpCtrl *pIpCtrl, int32_t iCoreId, uint8_t uCoreIndex,
                             AL_Mutex RegsMutex);
void AL_CoreManager_Deinit(TCoreManager *pCoreManager);

void AL_CoreManager_EndOfEnc1(void *pCoreManager);
void AL_CoreManager_EndOfEnc2(void *pCoreManager);

void AL_CoreManager_Reset(TCoreManager *pCoreManager);
void AL_CoreManager_ResetCore(TCoreManager *pCoreManager);
void SetClockCommand(TCoreManager *pCoreManager, int iSelector, uint32_t uCommand);
void AL_CoreManager_ClockOn(TCoreManager *pCoreManager);
void AL_CoreManager_ClockOff(TCoreManager *pCoreManager);
/* The scheduler lists the cores whose clock group changes state: an empty list changes nothing. */
void AL_CoreManager_ClockOnIfListed(TCoreManager *pCoreManager, const TCoreSetupList *pList);
void AL_CoreManager_ClockOffIfListed(TCoreManager *pCoreManager, const TCoreSetupList *pList);

/* Starting a stage that still runs is a programming error: these assert it is idle, then 0. */
int IsEnc1AlreadyRunning(TIpCtrl *pIpCtrl, uint8_t uCoreIndex);
int IsEnc2AlreadyRunning(TIpCtrl *pIpCtrl, uint8_t uCoreIndex);

void StartEncodeWithCommandList(TCoreManager *pCoreManager, uint32_t uEnc1CmdAddr,
                                uint8_t *pCmdBuffer, uint32_t uEnc2CmdAddr);
void AL_CoreManager_StartEnc2(TCoreManager *pCoreManager, uint32_t uEnc2CmdAddr,
                              uint8_t *pCmdBuffer);
void AL_CoreManager_StartJpeg(TCoreManager *pCoreManager, const uint32_t *pCmdRegs);
void AL_WriteRegisters(TIpCtrl *pIpCtrl, uint32_t uBase, const uint32_t *pWords,
                       const TRegisterTable *pTable);

void AL_CoreManager_EnableEnc1Int(TCoreManager *pCoreManager);
void AL_CoreManager_DisableEnc1Int(TCoreManager *pCoreManager);
void AL_CoreManager_EnableEnc2Int(TCoreManager *pCoreManager);
void AL_CoreManager_DisableEnc2Int(TCoreManager *pCoreManager);
void AL_CoreManager_SetEnc2Int(TIpCtrl *pIpCtrl, uint8_t uCoreIndex, bool bOn);
void AL_CoreManager_EnableInterrupts(TCoreManager *pCoreManager, int iNumCore, bool bEnc2Only,
                                     bool bEnc1, bool bEnc2);
/* The number of the one bit set in UINTMASK. */
int AL_GetIntIdx(uint32_t uIntMask);

/* Merges the status of every slice of the last Enc1 list into PPICSTATUS. */
void AL_CoreManager_ReadStatus(TCoreManager *pCoreManager, TEncHwStatus *pPicStatus);
/* The JPEG status word, byte count and full flag. */
void AL_CoreManager_ReadJpegStatus(TCoreManager *pCoreManager, TEncHwStatus *pStatus);
void AL_CoreManager_ClearCore0(TCoreManager *pCoreManager);
void AL_CoreManager_PreLaunchHook(TCoreManager *pCoreManager);
void AL_CoreManager_EndHook(TCoreManager *pCoreManager);

#ifdef __cplusplus
}
#endif

#endif

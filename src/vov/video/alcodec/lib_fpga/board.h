/* The encoder board over the driver's device file: one interrupt thread per board calls the
 * handler registered for each interrupt the driver delivers, one at a time, under the board's
 * mutex. */
#ifndef ZERCAM_ALCODEC_BOARD_H
#define ZERCAM_ALCODEC_BOARD_H

#include "src/vov/video/alcodec/lib_fpga/ip_ctrl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Register that reads non-zero while the hardware must not be let go. */
#define AL_BOARD_IN_USE_REG 0x8004u

/* Null when the device cannot be opened or the thread not started. A board that
 * AL_Board_Destroy kept for the same path is handed out again. */
TIpCtrl *AL_Board_Create(const char *pDeviceFile);
/* Destroys the board while register 0x8004 reads 0; otherwise keeps it, its thread and its
 * descriptor for the next AL_Board_Create. One board is kept at a time: a second is destroyed
 * with a line. */
void AL_Board_Destroy(TIpCtrl *pIpCtrl);

void AL_sBoard_Destroy(TIpCtrl *pIpCtrl);
uint32_t AL_sBoard_ReadRegister(TIpCtrl *pIpCtrl, uint32_t uReg);
void AL_sBoard_WriteRegister(TIpCtrl *pIpCtrl, uint32_t uReg, uint32_t uVal);
void AL_sBoard_RegisterCallBack(TIpCtrl *pIpCtrl, AL_PFN_IpCtrl_CallBack pfnCallBack,
                                void *pUserParam, uint8_t uIntNum);

#ifdef __cplusplus
}
#endif

#endif

/* The encoder hardware as the library sees it: register reads and writes and interrupt handlers,
 * through a table of operations, so the scheduler, the core managers and the hardware timer never
 * touch the device file. */
#ifndef ZERCAM_ALCODEC_IP_CTRL_H
#define ZERCAM_ALCODEC_IP_CTRL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AL_t_IpCtrl TIpCtrl;
typedef void (*AL_PFN_IpCtrl_CallBack)(void *pUserParam);

/* Interrupt numbers of the encoder: 0 to 19. */
#define AL_IP_CTRL_INTERRUPTS 20

typedef struct {
	void (*pfnDestroy)(TIpCtrl *pThis);
	uint32_t (*pfnReadRegister)(TIpCtrl *pThis, uint32_t uReg);
	void (*pfnWriteRegister)(TIpCtrl *pThis, uint32_t uReg, uint32_t uVal);
	/* A null handler silences its interrupt number from then on. */
	void (*pfnRegisterCallBack)(TIpCtrl *pThis, AL_PFN_IpCtrl_CallBack pfnCallBack,
	                            void *pUserParam, uint8_t uIntNum);
} TIpCtrlVtable;

struct AL_t_IpCtrl {
	const TIpCtrlVtable *vtable;
};

#ifdef __cplusplus
}
#endif

#endif

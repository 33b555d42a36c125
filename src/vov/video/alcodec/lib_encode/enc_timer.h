/* The library's two clocks: the encoder's own 1 MHz counter, read through the board, and the
 * real-time clock in nanoseconds. Both read as 32-bit values that wrap. */
#ifndef ZERCAM_ALCODEC_ENC_TIMER_H
#define ZERCAM_ALCODEC_ENC_TIMER_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_fpga/ip_ctrl.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AL_t_Timer TTimer;

typedef struct {
	uint32_t (*pfnGetTime)(TTimer *pTimer);
} TTimerVtable;

struct AL_t_Timer {
	const TTimerVtable *vtable;
	TIpCtrl *pIpCtrl;
};

/* The counter register; the control register whose bits 2-3 start it. */
#define AL_TIMER_COUNT_REG 0x8030u
#define AL_TIMER_CTRL_REG 0x8028u
/* Reads of 0 after which the hardware clock gives up and reads 0. */
#define AL_TIMER_MAX_ZERO_READS 1000

TTimer *AL_HwTimerInit(TTimer *pTimer, TIpCtrl *pIpCtrl);
TTimer *AL_SwTimerInit(TTimer *pTimer);

#ifdef __cplusplus
}
#endif

#endif

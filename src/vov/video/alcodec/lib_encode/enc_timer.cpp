/*
 * Offers one time-reading interface over two sources, the hardware counter read through the IP
 * registers and the system clock. The init function chosen sets the table that later reads go
 * through, and the caller owns the timer object.
 */
#include "src/vov/video/alcodec/lib_encode/enc_timer.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr uint32_t kStartBits = 0x3u << 2;
constexpr uint32_t kStartValue = 0x1u << 2;

// A counter that never starts must not hang its reader: after so many reads it reports 0.
uint32_t hw_get_time(TTimer *pTimer)
{
	TIpCtrl *pIp = pTimer->pIpCtrl;
	uint32_t uTime = pIp->vtable->pfnReadRegister(pIp, AL_TIMER_COUNT_REG);
	for (int i = 0; uTime == 0 && i < AL_TIMER_MAX_ZERO_READS; i++) {
		uint32_t uCtrl = pIp->vtable->pfnReadRegister(pIp, AL_TIMER_CTRL_REG);
		// Only the two start bits are replaced, with 01; the rest of the control register is
		// written back as read.
		pIp->vtable->pfnWriteRegister(pIp, AL_TIMER_CTRL_REG,
		                              (uCtrl & ~kStartBits) | kStartValue);
		uTime = pIp->vtable->pfnReadRegister(pIp, AL_TIMER_COUNT_REG);
	}
	if (uTime == 0)
		std::fprintf(stderr, "hardware timer still 0 after %d reads\n",
		             AL_TIMER_MAX_ZERO_READS);
	return uTime;
}

uint32_t sw_get_time(TTimer *)
{
	timespec now{};
	clock_gettime(CLOCK_REALTIME, &now);
	// Nanoseconds wrap modulo 2^32, about every 4.29 seconds, so only unsigned differences over
	// shorter spans are meaningful.
	return uint32_t(now.tv_sec) * 1000000000u + uint32_t(now.tv_nsec);
}

constexpr TTimerVtable kHwTimer = {hw_get_time};
constexpr TTimerVtable kSwTimer = {sw_get_time};

} // namespace

extern "C" {

TTimer *AL_HwTimerInit(TTimer *pTimer, TIpCtrl *pIpCtrl)
{
	pTimer->vtable = &kHwTimer;
	pTimer->pIpCtrl = pIpCtrl;
	return pTimer;
}

TTimer *AL_SwTimerInit(TTimer *pTimer)
{
	pTimer->vtable = &kSwTimer;
	pTimer->pIpCtrl = nullptr;
	return pTimer;
}
}

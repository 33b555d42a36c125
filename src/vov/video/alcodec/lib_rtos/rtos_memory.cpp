// Memory and time: the C library's, so the encoder library's heap use shows in the usual tools.
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

#include <sys/time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" {

void *Rtos_Malloc(size_t zSize)
{
	return std::malloc(zSize);
}

void Rtos_Free(void *pMem)
{
	std::free(pMem);
}

void *Rtos_Memcpy(void *pDst, const void *pSrc, size_t zSize)
{
	return std::memcpy(pDst, pSrc, zSize);
}

void *Rtos_Memmove(void *pDst, const void *pSrc, size_t zSize)
{
	return std::memmove(pDst, pSrc, zSize);
}

void *Rtos_Memset(void *pDst, int iVal, size_t zSize)
{
	return std::memset(pDst, iVal, zSize);
}

int Rtos_Memcmp(const void *pBuf1, const void *pBuf2, size_t zSize)
{
	return std::memcmp(pBuf1, pBuf2, zSize);
}

int64_t Rtos_GetTime(void)
{
	struct timeval now;
	gettimeofday(&now, nullptr);
	// Wall-clock milliseconds, so the value can jump when the clock is set. Widening before the
	// multiplication keeps it in 64 bits even where time_t is narrower.
	return int64_t(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

void Rtos_Sleep(uint32_t uMillisecs)
{
	// 2500 ms becomes 2 s and 500000000 ns. nanosleep writes the unslept rest back into the same
	// variable, so a sleep cut short by a signal goes on with what remains instead of starting
	// again.
	struct timespec left = {time_t(uMillisecs / 1000), long(uMillisecs % 1000) * 1000000L};
	while (nanosleep(&left, &left) != 0 && errno == EINTR) {
	}
}
}

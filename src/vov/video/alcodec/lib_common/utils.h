/* Integer logarithms of the library. */
#ifndef ZERCAM_ALCODEC_UTILS_H
#define ZERCAM_ALCODEC_UTILS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The smallest k with 2^k >= N; N must be above 0. */
int ceil_log2(uint16_t n);
/* The largest k with 2^k <= N; -1 for 0. */
int FloorLog2(uint16_t n);

#ifdef __cplusplus
}
#endif

#endif

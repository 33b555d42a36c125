/* Small stateless helpers shared by the encoder front end and the image watermark: a levelled
 * printer on standard error, a microsecond clock, aligned allocation, rounding, clamping, a median
 * of three and the reduction of fractions. */
#ifndef ZERCAM_ICOMMON_H
#define ZERCAM_ICOMMON_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
	ICOMMON_LOG_ERROR = 0,
	ICOMMON_LOG_WARNING = 1,
	ICOMMON_LOG_INFO = 2,
	ICOMMON_LOG_DEBUG = 3,
};

int icommon_vlog(const char *tag, int level, const char *fmt, va_list args)
        __attribute__((format(printf, 3, 0)));
void icommon_log(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int64_t icommon_gettime_us(void);
void *icommon_memalign(size_t size, size_t align);
void *icommon_xmemalign(size_t size, size_t align, const char *fmt, ...)
        __attribute__((format(printf, 3, 4)));
void icommon_free(void *block);
int32_t icommon_align(int32_t value, int32_t align);
int32_t icommon_clamp(int32_t value, int32_t low, int32_t high);
double icommon_clamp_double(double value, double low, double high);
int32_t icommon_median3(int32_t a, int32_t b, int32_t c);
void icommon_reduce_fraction(uint32_t *num, uint32_t *den);
void icommon_reduce_fraction64(uint64_t *num, uint64_t *den);

#ifdef __cplusplus
}
#endif

#endif

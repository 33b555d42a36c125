/* The kernel-log writer: one record [priority][tag NUL][message NUL] per write to "/dev/log_main".
 */
#ifndef ZERCAM_VOV_CORE_LOGGER_H
#define ZERCAM_VOV_CORE_LOGGER_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
	LOGGER_ID_MAIN = 0,
	LOGGER_ID_EVENTS = 2,
	/* Bounds the valid ids: 0 to 3 pass, 4 does not. Ids 1 and 3 are in range although they have
	   no name here. */
	LOGGER_ID_COUNT = 4,
	/* Result for a log id outside 0..3. */
	LOGGER_BAD_ID = 9,
};

int logger_write(int prio, const char *tag, const char *msg);
int logger_buf_write(int log_id, int prio, const char *tag, const char *msg);
/* The 0 in the attribute means there are no variadic arguments to match, so the compiler checks
   only fmt itself. The caller still ends args with va_end. */
int logger_vprint(int prio, const char *tag, const char *fmt, va_list args)
        __attribute__((format(printf, 3, 0)));
int logger_print(int prio, const char *tag, const char *fmt, ...)
        __attribute__((format(printf, 3, 4)));
int logger_buf_print(int log_id, int prio, const char *tag, const char *fmt, ...)
        __attribute__((format(printf, 4, 5)));
/* The compiler may discard code after a call, so no path of the definition may return. */
void logger_assert(const char *condition, const char *tag, const char *fmt, ...)
        __attribute__((noreturn, format(printf, 3, 4)));
int logger_bwrite(int32_t tag, const void *payload, int length);
int logger_btwrite(int32_t tag, uint8_t type, const void *payload, int length);
int logger_available(void);

#ifdef __cplusplus
}
#endif

#endif

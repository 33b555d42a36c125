/* The media SDK's log call: level filter, optional source-position prefixes, three outputs. */
#ifndef ZERCAM_VOV_LOG_H
#define ZERCAM_VOV_LOG_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
	VOV_LOG_VERBOSE = 2,
	VOV_LOG_DEBUG = 3,
	VOV_LOG_INFO = 4,
	VOV_LOG_WARN = 5,
	VOV_LOG_ERROR = 6,
	VOV_LOG_FATAL = 7,
};

enum {
	VOV_LOG_OPT_PID = 0x01,
	VOV_LOG_OPT_TIME = 0x02,
	VOV_LOG_OPT_FILE = 0x08,
	VOV_LOG_OPT_FUNC = 0x10,
	VOV_LOG_OPT_LINE = 0x20,
};

enum {
	VOV_LOG_OUT_STDOUT = 0,
	VOV_LOG_OUT_FILE = 1,
	VOV_LOG_OUT_LOGGER = 2,
};

typedef const char *VovLogTag;

int vov_log_fun(int level, uint32_t option, int output, VovLogTag tag, const char *file, int line,
                const char *func, const char *fmt, ...) __attribute__((format(printf, 8, 9)));
int vov_log_vfun(int level, uint32_t option, int output, VovLogTag tag, const char *file, int line,
                 const char *func, const char *fmt, va_list args)
        __attribute__((format(printf, 8, 0)));

uint32_t VOV_Log_Get_Option(void);
void VOV_Log_Set_Option(uint32_t option);
int vov_log_get_level(void);
void vov_log_set_level(int level);
char *vov_log_get_file(void);
void vov_log_set_file(const char *name);
/* Appends the time (option bit 0x02) and process-id (bit 0x01) prefixes to the pending text. */
void vov_log_prefix_time_pid(uint32_t option);

/* The call every media-SDK source file makes: kernel log, its own tag, the caller's position. */
#define VOV_LOG(level, tag, ...)                                                                   \
	vov_log_fun((level), VOV_Log_Get_Option(), VOV_LOG_OUT_LOGGER, (tag), __FILE__, __LINE__,  \
	            __func__, __VA_ARGS__)

#ifdef __cplusplus
}
#endif

#endif

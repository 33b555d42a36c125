/* The media core's system services: the clock on its adjustable time base, SoC register access
 * through the physical-memory device, chip identification, the SIMD switches, the boot-time probe
 * and the names of the pixel-format codes. */
#ifndef ZERCAM_VOV_SYSTEM_UTIL_H
#define ZERCAM_VOV_SYSTEM_UTIL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Clock selectors of system_gettime. */
enum {
	SYSTEM_CLOCK_MONOTONIC = 0,
	SYSTEM_CLOCK_PROCESS = 1,
	SYSTEM_CLOCK_THREAD = 2,
};

/* Microseconds of the selected clock minus the time base; all ones for an unknown selector, 0 when
 * the clock cannot be read. */
uint64_t system_gettime(int clock);
/* Moves the time base so that clock 0 reads T microseconds now; 0 or -1. */
int system_rebase_time(int64_t t);
/* Local time as "YYYYMMDDhhmmss" into BUF of at least 21 bytes; 0 or -1. */
int system_get_localtime(char *buf, int size);
int32_t system_gettid(void);

/* One 32-bit register read (WRITE 0) or write (WRITE 1) at a word-aligned physical address. */
int regrw(uint32_t addr, uint32_t *word, int write);
int system_read_reg(uint32_t addr, uint32_t *value);
int cpu_read_reg(uint32_t addr, uint32_t *value);
int system_write_reg(uint32_t addr, uint32_t value);

/* Maps the register window [PADDR, PADDR + LEN) (at most two pages) and keeps the mapping: *ADDR
 * receives the address of PADDR inside it, *MAP and *MAPLEN the mapping to release with munmap. */
int get_mapped_addr(uint32_t paddr, int len, int write, uintptr_t *addr, void **map, int *maplen);
uint32_t read_mapped_reg32(uintptr_t addr);

/* Chip code 0..20, or -1 when the chip is not identified. */
int get_cpu_id(void);
/* The name of a chip code ("Z31-A"), "Unknown" for any other code. */
const char *get_chip_name(int code);

int is_video_has_simd128_proc(void);
int is_video_simd_enabled(void);
int is_move_simd_enabled(void);

/* Prints "TAG:MS(ms)" with the milliseconds since boot on standard error and logs it; 0 or -1. */
int get_bootup_timer(const char *tag);

/* The name of a pixel-format code, or null. */
const char *get_pixfmt_name(int code);

#ifdef __cplusplus
}
#endif

#endif

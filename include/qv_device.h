/* The client library's device utilities: GPIO lines, the speaker switch, the ADC, the SD card,
 * the key, the device identifier with the Wi-Fi keep-alive that carries it, the boot-up timer and
 * placeholder entry points. Each reports on standard output. */
#ifndef QV_DEVICE_H
#define QV_DEVICE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exports PIN through sysfs, sets its direction ("out" when IS_OUT is non-zero, else "in") and
 * active_low 0, then writes *VALUE in decimal or reads one digit into *VALUE: 0, or -1 when a
 * file cannot be opened, written or (for input) read. */
int gpio_sysfs_access(int pin, int isOut, unsigned char *value);

/* Output lines: 0, or -1 when the line cannot be set. Pin 62 takes the low byte of VALUE; the
 * others 1 for a non-zero argument, else 0. */
int Qv_Gpio62Set(int value);
int Qv_Gpio60Set(int on);
int Qv_Gpio50Set(unsigned char on);
int Qv_Gpio49Set(unsigned char on);
/* Input line 38: its digit (0 when its value reads nothing), or -1 when a file cannot be
 * opened. */
int Qv_Gpio38Get(void);
/* The speaker switch through "./gpiotool": non-zero drives the line low ("out0"), zero high
 * ("out1"). 0, or -1 when the command cannot run or fails. */
int Qv_GpioB31Write(int on);

/* One reading of the auxiliary ADC at a 1800 mV reference, or -1 when the device cannot be opened
 * or gives fewer than 4 bytes. */
int Qv_AdcRead(void);

/* 1 when a line of the mount table has /tmp/mnt/sdcard as its mount point, 0 when none has, -1
 * when the mount table cannot be read. */
int Qv_SdCardIsMounted(void);
/* The card's total and free size in MiB: 0, or -1 (sizes untouched), also when no file system is
 * mounted on /tmp/mnt/sdcard. */
int Qv_SdCardGetSize(uint32_t *total, uint32_t *free);

/* Starts the key thread, which calls CALLBACK with 102 on each press, release and repeat of key
 * 102, in that thread: 0, or the thread's error number (EINVAL for a null callback). A second
 * start replaces the first thread. */
int Qv_KeyDetectStart(void (*callback)(int code));

/* The device identifier, 24 hexadecimal digits unless "/config/force_did.ini" replaces it; the
 * text lives as long as the process and changes only when that file does. */
char *Qv_GetDeviceId(void);
/* Sends "cmd_set_keepalive||TEXT||NUMBER||<identifier>||" (at most 255 characters) to the chip
 * once the identifier exists, waiting for a Qv_GetDeviceId in another thread if need be: 0, or
 * -1 for a null TEXT. */
int Qv_WifiSetKeepAlive(const char *text, int number);
/* The boot-up timer with TAG. */
int Qv_GetBootupTime(const char *tag);

/* Placeholders: they do nothing. */
int Qv_VideoReserved1(int32_t value);
int Qv_VideoReserved2(int32_t value);
int Qv_VideoReserved3(int32_t value);
void Qv_AudioReserved1(int32_t value);
int Qv_AudioReserved2(int32_t value);
/* Returns VALUE. */
unsigned char Qv_NetReserved1(unsigned char value);
int Qv_NetReserved2(int32_t value);
int Qv_NetReserved3(void);
int Qv_NetReserved4(int32_t first, int32_t second, int32_t third);
int Qv_NetReserved5(void);
int Qv_GpioReserved1(int32_t value);
int Qv_GpioReserved2(int32_t value);
int Qv_GpioReserved3(int32_t value);
int Qv_GpioReserved4(int32_t value);
int Qv_GpioReserved5(unsigned char value);
int Qv_GpioReserved6(unsigned char value);
int Qv_WifiReserved1(void);
int Qv_KeyReserved1(void);
int Qv_MotionReserved1(int32_t value);

#ifdef __cplusplus
}
#endif

#endif /* QV_DEVICE_H */

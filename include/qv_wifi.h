/* The camera-side client library's commands to the Wi-Fi chip, its answers and the chip's
 * firmware upgrade. Results are reported on standard output and by return value. */
#ifndef QV_WIFI_H
#define QV_WIFI_H

#ifdef __cplusplus
extern "C" {
#endif

/* Commands: 0 whatever the chip makes of them; -1 only for a null text. */
int Qv_WifiSetNetCfg(const char *ssid, const char *password);
int Qv_WifiSetSleep(void);
int Qv_WifiSetTime(long seconds);
int Qv_WifiSetPir(int value);
int Qv_WifiSetPush(int value);
int Qv_WifiSoftReboot(void);
int Qv_WifiHardReboot(void);
/* -1 when the command cannot be built, else 0. */
int Qv_WifiSetP2p(const char *text);

/* Waits up to about 6 s for the link to come up, then asks for the address; returns 0. */
int Qv_WifiGetIp(void);

/* Polling getters: each asks the chip and waits a fixed time for its answer.
 * Net state: 1 connected, 2 disconnected, -1 no answer (about 500 ms). */
int Qv_WifiGetNetStat(void);
/* Event: 2 key, 0x20 PIR, 0x10 network, 0 none (about 110 ms). */
int Qv_WifiGetEvent(void);
/* The chip's time, or -1 (about 110 ms). */
int Qv_WifiGetTime(void);
/* The firmware version (4 to 31 characters, valid until the next call) or null (about 200 ms). */
const char *Qv_WifiGetVersion(void);

/* System status: Qv_WifiGetSysStat asks, the four getters return what was answered last. */
int Qv_WifiGetSysStat(void);
int Qv_WifiSysStatGet1(void);
int Qv_WifiSysStatGet2(void);
int Qv_WifiSysStatGet3(void);
/* The fourth field negated (the smallest 32-bit number gives the largest). */
int Qv_WifiSysStatGet4(void);

/* Streams the file at PATH to the chip, paced by the relay's receive queue: 0 after the end frame
 * with no frame lost at the relay's socket; -1 when the file cannot be opened or read, is cut,
 * grown or rewritten while it is read (its size and modification time at open), a frame cannot be
 * sent, the relay is not listening, restarts or stays full too long, or the kernel dropped a frame
 * at its socket (each printed; no end frame then, but for a drop seen only after it). The relay's
 * socket is the one the kernel delivers 127.0.0.1:8822 to. Where its queue cannot be read, or
 * several sockets have the same claim on those datagrams, frames go out 1 ms apart and the upgrade
 * says it is not verified. Only the kernel's drops at the relay's socket are seen: a frame the
 * relay itself discards, or the chip loses, is not. */
int Qv_WifiUpgrade(const char *path);

#ifdef __cplusplus
}
#endif

#endif /* QV_WIFI_H */

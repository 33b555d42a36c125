/* Base system utilities: processor model, device identifier, suspend, hand-over to the init
 * process, and the real-time clock with its alarm. */
#ifndef ZERCAM_SU_BASE_H
#define ZERCAM_SU_BASE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calendar time: full year, months 1-12. */
typedef struct {
	int32_t sec;
	int32_t min;
	int32_t hour;
	int32_t mday;
	int32_t mon;
	int32_t year;
} SUTime;

int SU_Base_GetModelNumber(char *model);
int SU_Base_GetVersionText(char *version);
/* Appends 24 hexadecimal digits to the string in DEVID (room for 24 more characters needed). */
int SU_Base_GetDevID(char *devid);
int SU_Base_SyncSignalUsr2(void);
int SU_Base_SyncSignalTerm(void);
int SU_Base_Suspend(void);
int SU_Base_GetTime(SUTime *time);
int SU_Base_SetTime(SUTime *time);
int SU_Base_GetAlarm(SUTime *time);
int SU_Base_SetAlarm(SUTime *time);
int SU_Base_EnableAlarm(void);
int SU_Base_DisableAlarm(void);
int SU_Base_PollingAlarm(uint32_t timeout_ms);
int SU_Base_SUTime2Raw(SUTime *time, uint32_t *raw);
int SU_Base_Raw2SUTime(uint32_t *raw, SUTime *time);

#ifdef __cplusplus
}
#endif

#endif

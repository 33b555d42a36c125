/* The ISP: its core device with the image sensor, and the tuning controls that move one value or
 * one attribute record between the caller and the ISP driver while tuning is on.
 *
 * Results: every call returns 0 on success, -1 on a failed precondition (its reason goes to the
 * kernel log), or the failing driver request's own result.
 * Order: VOV_System_Init, then VOV_ISP_Open, VOV_ISP_WDR_ENABLE when WDR is wanted,
 * VOV_ISP_AddSensor, VOV_ISP_EnableSensor and VOV_ISP_EnableTuning, all before
 * VOV_FrameSource_EnableChn: a physical frame-source channel captures only while the sensor
 * streams, and its frames carry the sensor's frame rate, without which the encoder drops them,
 * only once tuning is on. Down in the reverse order, after VOV_FrameSource_DisableChn:
 * VOV_ISP_DisableTuning, VOV_ISP_DisableSensor, VOV_ISP_DelSensor, VOV_ISP_Close.
 * Threads: any call from any thread. The sensor calls run one at a time; Open, Close and the
 * tuning switch wait for the calls under way and run one at a time among themselves.
 * Pointers: the caller's records are read or written during the call only, and may be freed once
 * it returns; the exceptions are said at their calls. */
#ifndef ZERCAM_VOV_ISP_H
#define ZERCAM_VOV_ISP_H

#include <stdint.h>

#include "vov_alloc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The caller's sensor record, handed to the driver as it is. */
typedef struct IspSensorRecord {
	char name[32];     /* compared within its 32 bytes */
	uint32_t bus_type; /* 0 no sensor, 1 I2C, any other value SPI */
	uint8_t board[44]; /* bus and board details for the driver */
} IspSensorRecord;

/* Colour-correction matrix: the driver keeps each coefficient in 14-bit fixed point with 10
 * fraction bits, so values from -8.0 to a little under 8.0 in steps of 1/1024. */
typedef struct IspCcmAttr {
	int32_t A;
	int32_t B;
	float matrix[9]; /* row order */
} IspCcmAttr;

/* AE attributes, 18 words in the caller's order. */
typedef struct IspAeAttr {
	uint32_t words[18];
} IspAeAttr;

/* EV attributes, six words as the driver reports them. */
typedef struct IspEvAttr {
	uint32_t words[6];
} IspEvAttr;

/* Frame wait: words[0] goes to the driver, words[2] and words[3] come back (the frame's sequence
 * and time stamp), words[1] is left alone. */
typedef struct IspFrameWait {
	uint32_t words[4];
} IspFrameWait;

/* White-balance statistics: the first four bytes are the caller's; the driver's packed word comes
 * back split into its upper and lower 16 bits. */
typedef struct IspWbStatis {
	uint8_t caller[4];
	uint16_t upper;
	uint16_t lower;
} IspWbStatis;

/* Opens the ISP core device ("/dev/za-zov"); a second call does nothing and returns 0. */
int VOV_ISP_Open(void);
/* Closes it, switching tuning off first; 0 when it is not open. -1 while the sensor streams. */
int VOV_ISP_Close(void);
/* Registers SENSOR with the driver (its name compared within its 32 bytes: on the host the
 * simulated sensor's ZERCAM_SIM_SENSOR_NAME of "zercam_sim.h"), selects it, records its picture
 * size and gives the driver its working buffers (and the WDR buffer when WDR is on). The record is
 * copied. -1 before Open or while a sensor streams. */
int VOV_ISP_AddSensor(IspSensorRecord *sensor);
/* Deselects and unregisters SENSOR and frees the working buffers; -1 before Open or while the
 * sensor streams. */
int VOV_ISP_DelSensor(IspSensorRecord *sensor);
/* The added sensor's stream on (off) and its links to the capture channels created and enabled
 * (disabled and destroyed); -1 without an added sensor. */
int VOV_ISP_EnableSensor(void);
int VOV_ISP_DisableSensor(void);
/* MODE 1 switches WDR on, 0 off; any other value changes nothing and returns 0. Call it before
 * AddSensor, which gives the WDR buffer only when WDR is on. -1 before Open. */
int VOV_ISP_WDR_ENABLE(int32_t mode);
/* The WDR mode set last (0 when never set) into *MODE; -1 before Open or for a null MODE. */
int VOV_ISP_WDR_ENABLE_Get(int32_t *mode);
/* Relinks the running pipeline: ENABLE 0 takes the sensor's picture past the ISP (channel 0
 * then carries the raw picture only), any other value through it. Needs tuning on. */
int VOV_ISP_Tuning_SetISPBypass(int32_t enable);
/* A register of the streaming sensor, which must sit on I2C (bus_type 1); -1 otherwise. The
 * getter leaves *VALUE alone when the driver fails. */
int VOV_ISP_SetSensorRegister(uint32_t reg, uint32_t value);
int VOV_ISP_GetSensorRegister(uint32_t reg, uint32_t *value);
/* The driver's working buffer of the added sensor, owned by the ISP: valid until DelSensor, the
 * next AddSensor or Close. Null before Open and before AddSensor. */
VOVAlloc *VOV_ISP_GetNcuBufAlloc(void);

/* Tuning on: opens the tuning device, hands the sensor's frame rate to the frame source and
 * starts the tuning daemon's thread, which the ISP owns; -1 before Open, 0 when it is on already.
 * Off: stops and joins that thread and closes the device; 0 also when tuning is off. Every
 * VOV_ISP_Tuning_ control below fails with -1 while tuning is off. */
int VOV_ISP_EnableTuning(void);
int VOV_ISP_DisableTuning(void);

/* Standard controls: values go to the driver as given; a getter fails with -1 for a null
 * pointer. */
int VOV_ISP_Tuning_SetBrightness(uint8_t value);
int VOV_ISP_Tuning_GetBrightness(uint8_t *value);
/* mode 2 applies the user's value unless a mode-1 caller holds it, 1 holds VALUE, 0 lets go. */
int VOV_ISP_Tuning_SetContrast_internal(uint8_t value, int32_t mode);
int VOV_ISP_Tuning_SetContrast(uint8_t value);
int VOV_ISP_Tuning_GetContrast(uint8_t *value);
int VOV_ISP_Tuning_SetSaturation(uint8_t value);
int VOV_ISP_Tuning_GetSaturation(uint8_t *value);
int VOV_ISP_Tuning_SetSharpness_internal(uint8_t value, int32_t mode);
int VOV_ISP_Tuning_SetSharpness(uint8_t value);
int VOV_ISP_Tuning_GetSharpness(uint8_t *value);
int VOV_ISP_Tuning_SetISPHflip(int32_t value);
int VOV_ISP_Tuning_GetISPHflip(int32_t *value);
int VOV_ISP_Tuning_SetISPVflip(int32_t value);
int VOV_ISP_Tuning_GetISPVflip(int32_t *value);
int VOV_ISP_Tuning_SetAntiFlicker(int32_t mode);
int VOV_ISP_Tuning_GetAntiFlicker(int32_t *mode);
int VOV_ISP_Tuning_SetBypassControl(int32_t value);
int VOV_ISP_Tuning_SetIspControl165(int32_t value);
int VOV_ISP_Tuning_SetShading(int32_t en);

/* Private controls. Records whose layout is the driver's pass by address; the address words of
 * SetAwbCt, SetGamma and SetMask point at the record their getters fill. */
int VOV_ISP_Tuning_SetWB(void *attr);
int VOV_ISP_Tuning_GetWB(void *attr);
int VOV_ISP_Tuning_GetWB_Statis(IspWbStatis *statis);
int VOV_ISP_Tuning_SetAwbWeight(void *weight);
int VOV_ISP_Tuning_GetAwbWeight(void *weight);
int VOV_ISP_Tuning_SetAwbHist(void *hist);
int VOV_ISP_Tuning_GetAwbHist(void *hist);
int VOV_ISP_Tuning_Awb_SetRgbCoefft(void *coefft);
int VOV_ISP_Tuning_Awb_GetRgbCoefft(void *coefft);
int VOV_ISP_Tuning_GetWB_GOL_Statis(IspWbStatis *statis);
int VOV_ISP_Tuning_GetAwbZone(void *zone);
int VOV_ISP_Tuning_SetWB_ALGO(uint32_t algo);
int VOV_ISP_Tuning_SetAwbCt(uintptr_t ct);
int VOV_ISP_Tuning_GetAWBCt(void *ct);
int VOV_ISP_Tuning_SetAeComp(int32_t comp);
int VOV_ISP_Tuning_GetAeComp(int32_t *comp);
int VOV_ISP_Tuning_AE_SetROI(void *roi);
int VOV_ISP_Tuning_AE_GetROI(void *roi);
int VOV_ISP_Tuning_SetExpr(void *expr);
int VOV_ISP_Tuning_GetExpr(void *expr);
int VOV_ISP_Tuning_GetEVAttr(IspEvAttr *attr);
int VOV_ISP_Tuning_GetTotalGain(int32_t *gain);
int VOV_ISP_Tuning_SetMaxAgain(int32_t gain);
int VOV_ISP_Tuning_GetMaxAgain(int32_t *gain);
int VOV_ISP_Tuning_SetMaxDgain(int32_t gain);
int VOV_ISP_Tuning_GetMaxDgain(int32_t *gain);
int VOV_ISP_Tuning_SetHiLightDepress(int32_t strength);
int VOV_ISP_Tuning_GetHiLightDepress(int32_t *strength);
int VOV_ISP_Tuning_SetGamma(uintptr_t gamma);
int VOV_ISP_Tuning_GetGamma(void *gamma);
int VOV_ISP_Tuning_SetAeWeight(void *weight);
int VOV_ISP_Tuning_GetAeWeight(void *weight);
int VOV_ISP_Tuning_SetAeHist(void *hist);
int VOV_ISP_Tuning_GetAeHist(void *hist);
int VOV_ISP_Tuning_SetAeMin(void *min);
int VOV_ISP_Tuning_GetAeMin(void *min);
int VOV_ISP_Tuning_GetAeZone(void *zone);
int VOV_ISP_Tuning_GetAeHist_Origin(void *hist);
int VOV_ISP_Tuning_SetAe_IT_MAX(int32_t it_max);
int VOV_ISP_Tuning_GetAE_IT_MAX(int32_t *it_max);
int VOV_ISP_Tuning_GetAeLuma(int32_t *luma);
int VOV_ISP_Tuning_SetAeFreeze(uint32_t freeze);
int VOV_ISP_Tuning_SetAeAttr(IspAeAttr *attr);
int VOV_ISP_Tuning_GetAeAttr(IspAeAttr *attr);
int VOV_ISP_Tuning_SetAfHist(void *hist);
int VOV_ISP_Tuning_GetAfHist(void *hist);
int VOV_ISP_Tuning_GetAFMetrices(int32_t *metric);
int VOV_ISP_Tuning_SetAfWeight(void *weight);
int VOV_ISP_Tuning_GetAfWeight(void *weight);
int VOV_ISP_Tuning_GetSensorAttr(void *attr);
int VOV_ISP_Tuning_GetAfZone(void *zone);
int VOV_ISP_Tuning_SetDPC_Strength(int32_t ratio);
int VOV_ISP_Tuning_GetDPC_Strength(int32_t *ratio);
int VOV_ISP_Tuning_GetNCUInfo(void *info);
int VOV_ISP_Tuning_SetTemperStrength(uint32_t ratio);
int VOV_ISP_Tuning_SetSinterStrength(uint32_t ratio);
int VOV_ISP_Tuning_SetDRC_Strength(int32_t ratio);
int VOV_ISP_Tuning_GetDRC_Strength(int32_t *ratio);
int VOV_ISP_Tuning_EnableDRC(uint32_t enable);
int VOV_ISP_Tuning_EnableDefog(uint32_t enable);
int VOV_ISP_Tuning_SetSensorFPS(uint32_t fps_num, uint32_t fps_den);
int VOV_ISP_Tuning_GetSensorFPS(uint32_t *fps_num, uint32_t *fps_den);
int VOV_ISP_Tuning_SetISPRunningMode(int32_t mode);
int VOV_ISP_Tuning_GetISPRunningMode(int32_t *mode);
int VOV_ISP_Tuning_SetModuleControl(void *control);
int VOV_ISP_Tuning_GetModuleControl(void *control);
int VOV_ISP_Tuning_SetFrontCrop(void *crop);
int VOV_ISP_Tuning_GetFrontCrop(void *crop);
int VOV_ISP_Tuning_SetHVFLIP(int32_t mode);
int VOV_ISP_Tuning_GetHVFlip(int32_t *mode);
int VOV_ISP_Tuning_SetMask(uintptr_t mask);
int VOV_ISP_Tuning_GetMask(void *mask);
int VOV_ISP_Tuning_SetISPCustomMode(int32_t mode);
int VOV_ISP_Tuning_GetISPCustomMode(int32_t *mode);
int VOV_ISP_Tuning_SetAutoZoom(void *zoom);
int VOV_ISP_Tuning_SetCCMAttr(IspCcmAttr *ccm);
int VOV_ISP_Tuning_GetCCMAttr(IspCcmAttr *ccm);
int VOV_ISP_Tuning_SetBcshHue(uint8_t hue);
int VOV_ISP_Tuning_GetBcshHue(uint8_t *hue);
int VOV_ISP_Tuning_WaitFrame(IspFrameWait *wait);
int VOV_ISP_Tuning_GetAECoeff(int32_t *coeff);

// The tuning daemon's results while tuning is on. The video-drop callback runs on the daemon's
// thread, which holds the daemon's lock: it must not call back into the daemon.
typedef void (*IspVideoDropCallback)(void);
int VOV_ISP_Tuning_SetVideoDropCallback(IspVideoDropCallback callback);
int32_t VOV_ISP_Tuning_GetCachedTotalGain(void);
// The move state: the sensor's day or night move values in the driver, then the values from before
// back (when the running mode has not changed) and an IDR picture on encoder channel 0.
int VOV_ISP_Tuning_EnableMovestate(void);
int VOV_ISP_Tuning_DisableMovestate(void);

#ifdef __cplusplus
}
#endif

#endif

/* The simulated camera of the host SDK (component sim). A program that runs on this host against
 * the simulated hardware calls zercam_sim_attach once in its main, before any device access, and
 * runs with ZERCAM_SIM=1; without the call every device path goes to the host's own. */
#ifndef ZERCAM_SIM_H
#define ZERCAM_SIM_H

#ifdef __cplusplus
extern "C" {
#endif

/* The simulated image sensor's name, for the ISP's sensor record (IspSensorRecord.name). It
 * delivers 1920 x 1080 pictures at 25 frames a second, each carrying its frame number as a
 * barcode in its top rows. */
#define ZERCAM_SIM_SENSOR_NAME "simsens"

/* Attaches the simulated camera hardware to the device paths; 0. A second call does nothing and
 * returns 0 too. */
int zercam_sim_attach(void);

#ifdef __cplusplus
}
#endif

#endif

// The tuning daemon as the tuning switch drives it: started with its three jobs, the job-mask file
// and the sensor's move parameters when tuning goes on, its jobs removed and its thread ended when
// tuning goes off. Until the daemon itself is built these calls do nothing and succeed.
#pragma once

namespace vov::isp {

using IspTuningJob = int (*)(int data);

int isp_tuning_deamon_init();
int isp_tuning_deamon_deinit();
int isp_tuning_deamon_func_add(const char *name, IspTuningJob fn);
int isp_tuning_deamon_func_del(const char *name, IspTuningJob fn);

int isp_tuning_func_update_total_gain(int data);
int isp_tuning_func_contrast_judge(int data);
int isp_tuning_func_video_drop(int data);

// Writes the job mask into "/tmp/isp_tuning_func".
int isp_tuning_deamon_write_mask();
// Zeroes the move state and reads the move parameters of the sensor SENSOR_NAME (32 bytes, NUL
// not required).
int isp_tuning_load_move_params(const char (&sensor_name)[32]);

} // namespace vov::isp

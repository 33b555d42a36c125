// The tuning daemon as the tuning switch drives it: started with its three jobs, the job-mask file
// and the sensor's move parameters when tuning goes on, its jobs removed and its thread ended when
// tuning goes off. Its thread runs the enabled jobs of the mask once a cycle, holding the daemon
// mutex; a job therefore never calls the functions below that take it.
#pragma once

#include <mutex>

#include "platform/stoppable_thread.h"

namespace vov::isp {

using IspTuningJob = int (*)(int data);

inline constexpr int kDaemonJobSlots = 10;
inline constexpr size_t kDaemonJobNameSize = 20;

int isp_tuning_deamon_init();
int isp_tuning_deamon_deinit();
int isp_tuning_deamon_func_add(const char *name, IspTuningJob fn);
int isp_tuning_deamon_func_del(const char *name, IspTuningJob fn);
void isp_tuning_deamon_thread(plat::StoppableThread &self);

// Guards the daemon's record and the video-drop callback; the jobs run under it.
std::mutex &isp_tuning_deamon_mutex();

int isp_tuning_func_update_total_gain(int data);
int isp_tuning_func_contrast_judge(int data);
int isp_tuning_func_video_drop(int data);

// Writes the job mask into "/tmp/isp_tuning_func".
int isp_tuning_deamon_write_mask();
// Zeroes the move state and reads the move parameters of the sensor SENSOR_NAME (32 bytes, NUL
// not required).
int isp_tuning_load_move_params(const char (&sensor_name)[32]);

} // namespace vov::isp

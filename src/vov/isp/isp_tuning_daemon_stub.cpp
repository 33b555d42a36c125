// Stand-ins for the tuning daemon: tuning runs without its background jobs.
#include "src/vov/isp/isp_tuning_daemon.h"

namespace vov::isp {

int isp_tuning_deamon_init()
{
	return 0;
}

int isp_tuning_deamon_deinit()
{
	return 0;
}

int isp_tuning_deamon_func_add(const char *, IspTuningJob)
{
	return 0;
}

int isp_tuning_deamon_func_del(const char *, IspTuningJob)
{
	return 0;
}

int isp_tuning_func_update_total_gain(int)
{
	return 0;
}

int isp_tuning_func_contrast_judge(int)
{
	return 0;
}

int isp_tuning_func_video_drop(int)
{
	return 0;
}

int isp_tuning_deamon_write_mask()
{
	return 0;
}

int isp_tuning_load_move_params(const char (&)[32])
{
	return 0;
}

} // namespace vov::isp

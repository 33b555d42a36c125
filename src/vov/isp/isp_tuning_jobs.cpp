// The daemon's three jobs and what they leave for callers: the cached total gain, the contrast
// judge the driver gets when the gain moves, and the video-drop report of a stalled frame counter.
// The job state is written only by the daemon's thread.
#include <atomic>
#include <cstdio>

#include "platform/fixed_path.h"
#include "platform/video_requests.h"
#include "src/vov/isp/isp_tuning_daemon.h"
#include "src/vov/isp/isp_tuning_files.h"
#include "src/vov/isp/isp_tuning_rules.h"

namespace vov::isp {

namespace {

using namespace plat::video;

constexpr char kCounterPath[] = "/proc/za/isp/isp-w02";
// A stall is reported after this many unchanged readings, and at most kDropReports times.
constexpr int32_t kSameReadings = 2;
constexpr int32_t kDropReports = 3;

// Read by callers without a lock.
std::atomic<int32_t> gTotalGain{0};

int32_t contrast_last_gain = 0;

struct VideoDrop {
	int32_t last_value = 0;
	int32_t same_count = 0;
	int32_t drop_count = 0;
	// Set and called under the daemon mutex.
	IspVideoDropCallback callback = nullptr;
};

VideoDrop video_drop;

} // namespace

int isp_tuning_func_update_total_gain(int)
{
	int32_t gain = 0;
	if (VOV_ISP_Tuning_GetTotalGain(&gain) != 0) {
		gTotalGain.store(0, std::memory_order_relaxed);
		return -1;
	}
	gTotalGain.store(gain, std::memory_order_relaxed);
	return 0;
}

int isp_tuning_func_contrast_judge(int)
{
	TuningAccess access;
	IspDev *dev = access.dev;
	if (!dev || !dev->tuning) {
		ISP_LOG(VOV_LOG_ERROR, "get_ispdev error !\n");
		return -1;
	}
	int32_t gain = gTotalGain.load(std::memory_order_relaxed);
	if (gain == 0 || gain == contrast_last_gain)
		return 0;
	contrast_last_gain = gain;
	uint32_t value = static_cast<uint32_t>(gain) << 8 | dev->tuning->contrast.load();
	Control control{kCidContrastJudge, static_cast<int32_t>(value)};
	return plat::dev_ioctl(dev->tuning_fd.get(), VIDIOC_S_CTRL, &control);
}

int isp_tuning_func_video_drop(int)
{
	std::FILE *file = std::fopen(plat::FixedPath(kCounterPath).c_str(), "r");
	if (!file) {
		ISP_LOG(VOV_LOG_ERROR, "err:fopen %s\n", kCounterPath);
		return -1;
	}
	int32_t value = 0;
	if (!read_frame_counter(file, value)) {
		ISP_LOG(VOV_LOG_ERROR, "err:fscanf %s\n", kCounterPath);
		std::fclose(file);
		return -1;
	}
	VideoDrop &drop = video_drop;
	if (value == drop.last_value) {
		drop.same_count++;
	} else {
		drop.last_value = value;
		drop.drop_count = 0;
	}
	if (drop.same_count >= kSameReadings) {
		drop.same_count = 0;
		if (drop.drop_count < kDropReports) {
			drop.drop_count++;
			ISP_LOG(VOV_LOG_ERROR, "err:video drop \n");
			if (drop.callback)
				drop.callback();
		}
	}
	std::fclose(file);
	return 0;
}

} // namespace vov::isp

using namespace vov::isp;

int VOV_ISP_Tuning_SetVideoDropCallback(IspVideoDropCallback callback)
{
	{
		TuningAccess access;
		if (!tuning_running(access.dev))
			return -1;
	}
	// The daemon's thread takes the record lock under the daemon mutex: the two are never held
	// the other way round.
	std::lock_guard lock(isp_tuning_deamon_mutex());
	video_drop.callback = callback;
	return 0;
}

int32_t VOV_ISP_Tuning_GetCachedTotalGain(void)
{
	return gTotalGain.load(std::memory_order_relaxed);
}

// One picture of channel 0 into a file, in any format the channel can deliver: other formats than
// NV12 stop the consumers of channels 0 and 1, re-enable channel 0 in the format asked for and
// put everything back afterwards, also after a failure, undoing exactly what was done.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/fixed_path.h"
#include "platform/unique_fd.h"
#include "src/vov/framesource/framesource.h"
#include "src/vov/framesource/framesource_debug.h"
#include "src/vov/framesource/framesource_tree.h"
#include "vov_isp.h"

namespace vov::fs {

namespace {

constexpr int kCodeNv12 = 10;
constexpr int kCodeRaw = 34;

#define SNAP_ERR(text) FS_LOG(VOV_LOG_ERROR, "%s(%d):" text "\n", "snap_pic", __LINE__)

// What the capture changed, so the restore undoes just that.
struct SnapSteps {
	ModuleTree trees[2];
	bool switched_off[2] = {};
	TreeSwitches switches;
	bool has_chn1 = false;
	FrameSourceChnAttr saved[2] = {};
	bool saved_attr[2] = {};
	bool bypass = false;
	bool enabled = false;
};

// Best effort: every step is tried; -1 when one failed.
int restore(SnapSteps &steps)
{
	int result = 0;
	if (steps.enabled && VOV_FrameSource_DisableChn(0) != 0) {
		SNAP_ERR("VOV_FrameSource_DisableChn failed");
		result = -1;
	}
	if (steps.bypass && VOV_ISP_Tuning_SetISPBypass(1) != 0) {
		SNAP_ERR("VOV_ISP_Tuning_SetISPBpass failed");
		result = -1;
	}
	for (int chn = 0; chn < 2; chn++) {
		if (steps.saved_attr[chn] &&
		    VOV_FrameSource_SetChnAttr(chn, &steps.saved[chn]) != 0) {
			SNAP_ERR("VOV_FrameSource_SetChnAttr failed");
			result = -1;
		}
	}
	for (int chn = 0; chn < 2; chn++) {
		if (steps.switched_off[chn] &&
		    tree_funcs_control(steps.trees[chn], 0, 1, steps.switches) != 0) {
			SNAP_ERR("tree_funcs_control failed");
			result = -1;
		}
	}
	return result;
}

// Stops the consumers of channels 0 and 1 and enables channel 0 in format CODE.
int reconfigure(FrameSourceDev &dev, int code, SnapSteps &steps)
{
	FrameSourceChnAttr attr{};
	attr.pixFmt = code;
	attr.nrVBs = 1;
	int chns = steps.has_chn1 ? 2 : 1;
	for (int chn = 0; chn < chns; chn++) {
		steps.trees[chn] = snapshot_tree(dev.channels[chn].group->module);
		steps.switched_off[chn] = true;
		if (tree_funcs_control(steps.trees[chn], 0, 0, steps.switches) != 0) {
			SNAP_ERR("tree_funcs_control failed");
			return -1;
		}
	}
	for (int chn = 0; chn < chns; chn++) {
		if (VOV_FrameSource_GetChnAttr(chn, &steps.saved[chn]) != 0) {
			SNAP_ERR("VOV_FrameSource_GetChnAttr failed");
			return -1;
		}
		steps.saved_attr[chn] = true;
	}
	if (code == kCodeRaw) {
		if (VOV_ISP_Tuning_SetISPBypass(0) != 0) {
			SNAP_ERR("VOV_ISP_Tuning_SetISPBpass failed");
			return -1;
		}
		steps.bypass = true;
	} else {
		attr.picWidth = steps.saved[0].picWidth;
		attr.picHeight = steps.saved[0].picHeight;
		attr.outFrmRateNum = steps.saved[0].outFrmRateNum;
		attr.outFrmRateDen = steps.saved[0].outFrmRateDen;
	}
	if (VOV_FrameSource_SetChnAttr(0, &attr) != 0) {
		SNAP_ERR("VOV_FrameSource_SetChnAttr failed");
		return -1;
	}
	if (VOV_FrameSource_EnableChn(0) != 0) {
		SNAP_ERR("VOV_FrameSource_EnableChn failed");
		return -1;
	}
	steps.enabled = true;
	return 0;
}

// Takes one frame of channel 0 through its queue into FILE. A queue the application set up is
// used as it is and left in place: taking it down would free the application's frames.
int capture(std::FILE *file)
{
	int depth = 0;
	bool own_queue = VOV_FrameSource_GetFrameDepth(0, &depth) != 0 || depth <= 0;
	if (own_queue && VOV_FrameSource_SetFrameDepth(0, 1) != 0) {
		SNAP_ERR("VOV_FrameSource_SetFrameDepth failed");
		return -1;
	}
	int result = 0;
	FrameInfo *frame = nullptr;
	if (VOV_FrameSource_GetFrame(0, &frame) != 0) {
		SNAP_ERR("VOV_FrameSource_GetFrame failed");
		result = -1;
	} else {
		if (frame->size > 0 && frame->virAddr &&
		    std::fwrite(frame->virAddr, static_cast<size_t>(frame->size), 1, file) != 1) {
			SNAP_ERR("write failed");
			result = -1;
		}
		VOV_FrameSource_ReleaseFrame(0, frame);
	}
	if (own_queue && VOV_FrameSource_SetFrameDepth(0, 0) != 0) {
		SNAP_ERR("VOV_FrameSource_SetFrameDepth failed");
		result = -1;
	}
	return result;
}

// Opens PATH under the root for a new picture. The folder is shared with every local user, who
// could have put a link there to a file of the service's: a symbolic link (O_NOFOLLOW), a hard link
// (more than one name) or a FIFO (O_NONBLOCK fails the open instead of waiting for a reader) are
// refused, and the file is emptied only once known to be a file of its own.
std::FILE *open_picture_file(const char *path)
{
	plat::UniqueFd fd(open(plat::FixedPath(path).c_str(),
	                       O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
	struct stat st {};
	if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
	    ftruncate(fd.get(), 0) != 0)
		return nullptr;
	std::FILE *file = fdopen(fd.get(), "wb");
	if (file)
		fd.release();
	return file;
}

} // namespace

int snap_pic(const char *path, int code)
{
	FrameSourceDev *dev = framesource_dev();
	if (!dev || !dev->channels[0].group) {
		FS_LOG(VOV_LOG_ERROR, "%s(%d): error FrameSource 0 do not enable\n", __func__,
		       __LINE__);
		return -1;
	}
	SnapSteps steps;
	steps.has_chn1 = dev->channels[1].group != nullptr;
	if (!steps.has_chn1)
		FS_LOG(VOV_LOG_ERROR, "%s(%d):FrameSource 1 do not enable\n", __func__, __LINE__);
	std::FILE *file = open_picture_file(path);
	if (!file) {
		SNAP_ERR("open error !");
		return -1;
	}
	int result = code == kCodeNv12 ? 0 : reconfigure(*dev, code, steps);
	if (result == 0)
		result = capture(file);
	if (std::fclose(file) != 0)
		result = -1;
	if (code != kCodeNv12 && restore(steps) != 0)
		result = -1;
	return result;
}

} // namespace vov::fs

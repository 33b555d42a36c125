// Creation, destruction and attributes of the frame source's channels.
#include <unistd.h>

#include <cstdio>

#include "platform/fixed_path.h"
#include "src/vov/framesource/framesource.h"
#include "src/vov/framesource/framesource_dumps.h"
#include "src/vov/framesource/framesource_queue.h"
#include "vov_system_util.h"

namespace vov::fs {

namespace {

// The one chip class whose capture cannot go beyond 1280 x 720.
constexpr int kSmallChipCode = 11;

// Logs the attributes one field per line, framed by two rules, but only while a marker file is
// present. The check is made on each create call that reaches it, so the dump can be switched on
// and off without a restart.
void dump_framesource_chn_attr(int chn, const FrameSourceChnAttr &attr)
{
	// F_OK asks only whether the file exists; what it contains does not matter.
	if (access(plat::FixedPath("/tmp/fsattr").c_str(), F_OK) != 0)
		return;
	auto line = [](const char *format, int chn, int value) {
		VOV_LOG(VOV_LOG_DEBUG, "dump_framesource_chn_attr", format, chn, value);
	};
	const char *rule = "--------------------------------------------------------------\n";
	VOV_LOG(VOV_LOG_DEBUG, "dump_framesource_chn_attr", "%s", rule);
	line("fs[%d]chnAttr->picWidth=%d", chn, attr.picWidth);
	line("fs[%d]chnAttr->picHeight=%d", chn, attr.picHeight);
	line("fs[%d]chnAttr->pixFmt=%d", chn, attr.pixFmt);
	line("fs[%d]chnAttr->crop.enable=%d", chn, attr.crop.enable);
	line("fs[%d]chnAttr->crop.left=%d", chn, attr.crop.left);
	line("fs[%d]chnAttr->crop.top=%d", chn, attr.crop.top);
	line("fs[%d]chnAttr->crop.width=%d", chn, attr.crop.width);
	line("fs[%d]chnAttr->crop.height=%d", chn, attr.crop.height);
	line("fs[%d]chnAttr->scaler.enable=%d", chn, attr.scaler.enable);
	line("fs[%d]chnAttr->scaler.outwidth=%d", chn, attr.scaler.outwidth);
	line("fs[%d]chnAttr->scaler.outheight=%d", chn, attr.scaler.outheight);
	line("fs[%d]chnAttr->outFrmRateNum=%d", chn, attr.outFrmRateNum);
	line("fs[%d]chnAttr->outFrmRateDen=%d", chn, attr.outFrmRateDen);
	line("fs[%d]chnAttr->nrVBs=%d", chn, attr.nrVBs);
	line("fs[%d]chnAttr->type=%d", chn, attr.type);
	VOV_LOG(VOV_LOG_DEBUG, "dump_framesource_chn_attr", "%s", rule);
}

// Creates the group that runs the channel's data update and links it in two places: the device's
// group table and the channel itself. On failure it returns -1 before either link is written, so
// the caller has nothing to undo.
int create_channel_group(FrameSourceDev &dev, FrameSourceChn &channel, int chn)
{
	// The 16 extra bytes cover the dash, the longest int (11 characters) and the terminator, 13 in
	// all. Channel 0 of "Framesource" becomes "Framesource-0".
	char name[kDeviceNameMax + 16];
	std::snprintf(name, sizeof name, "%s-%d", dev.device->name, chn);
	Group *group =
	        create_group(DEVICE_ID_FRAMESOURCE, chn, name, on_framesource_group_data_update);
	if (!group) {
		FS_LOG(VOV_LOG_ERROR, "%s(): create group %d failed\n", "VOV_FrameSource_CreateChn",
		       chn);
		return -1;
	}
	group->device = dev.device;
	group->nr_outputs = kGroupOutputs;
	dev.device->groups[chn] = group;
	channel.group = group;
	return 0;
}

} // namespace

} // namespace vov::fs

using namespace vov;
using namespace vov::fs;

// Takes a channel from CLOSE to OPEN. A channel that is already open or running keeps its group
// and attributes, and the call still returns 0; new attributes for it go through
// VOV_FrameSource_SetChnAttr.
extern "C" int VOV_FrameSource_CreateChn(int chnNum, const FrameSourceChnAttr *attr)
{
	// This runs before the null check further down, so it has to test attr itself. On the small
	// chip 1280 x 720 passes, while a width of 1281 or a height of 721 is refused.
	if (attr && get_cpu_id() == kSmallChipCode &&
	    (attr->picWidth >= 1281 || attr->picHeight >= 721)) {
		FS_LOG(VOV_LOG_ERROR,
		       "Error: width/height is too large!!!! frame->width = %d, frame->height = "
		       "%d\n",
		       attr->picWidth, attr->picHeight);
		return -1;
	}
	if (!valid_channel(chnNum)) {
		FS_LOG(VOV_LOG_ERROR, "Invalid channel num%d\n", chnNum);
		return -1;
	}
	if (!attr) {
		FS_LOG(VOV_LOG_ERROR, "chnNum=%d, chnAttr is NULL\n", chnNum);
		return -1;
	}
	// For example 1920 is 120 times 16 and passes, while 1080 leaves a remainder of 8 and is
	// refused. A width of 0 also passes here.
	if (attr->picWidth % 16 != 0) {
		FS_LOG(VOV_LOG_ERROR, "chnNum=%d, chnAttr->picWidth should be align to 16\n",
		       chnNum);
		return -1;
	}
	// Channel 0 can only be a physical channel; the other numbers may also be extension channels.
	if (chnNum == 0 && attr->type != FS_PHY_CHANNEL) {
		FS_LOG(VOV_LOG_ERROR, "chnNum=%d type=%d must be set to FS_PHY_CHANNEL(%d)\n",
		       chnNum, attr->type, FS_PHY_CHANNEL);
		return -1;
	}
	FrameSourceDev *dev = device_for("VOV_FrameSource_CreateChn");
	if (!dev)
		return -1;
	dump_framesource_chn_attr(chnNum, *attr);
	FrameSourceChn &channel = dev->channels[chnNum];
	if (channel.state == CLOSE) {
		reset_queue(channel);
		// The group is made before the state changes and before the channel is counted, so a
		// failure here leaves the channel CLOSE and the create can be tried again.
		if (create_channel_group(*dev, channel, chnNum) != 0)
			return -1;
		channel.index = chnNum;
		dump_look_again(chnNum);
		{
			std::lock_guard lock(channel.mutex);
			// Both copies start out equal. They part when attributes are set on a running channel,
			// which changes only set_attr.
			channel.attr = channel.set_attr = *attr;
			channel.max_delay = channel.delay = 0;
			channel.timed_ts = 0;
			channel.timed_waiting = 0;
		}
		// The state changes last, so a thread that sees OPEN also finds the group and the settings
		// in place.
		channel.state = OPEN;
		// FrameSourceInit starts the count at 1, so one created channel makes it 2.
		// FrameSourceExit refuses while it is above 1.
		dev->usage++;
	}
	if (channel.attr.type == FS_EXT_CHANNEL)
		channel.source = 0;
	return 0;
}

// Takes an OPEN channel back to CLOSE and gives up its group. A running channel is refused and
// must be disabled first.
extern "C" int VOV_FrameSource_DestroyChn(int chnNum)
{
	if (!valid_channel(chnNum)) {
		FS_LOG(VOV_LOG_ERROR, "Invalid channel num%d\n", chnNum);
		return -1;
	}
	FrameSourceDev *dev = device_for("VOV_FrameSource_DestroyChn");
	if (!dev)
		return -1;
	FrameSourceChn &channel = dev->channels[chnNum];
	if (channel.state == RUN) {
		FS_LOG(VOV_LOG_ERROR, "channel num%d is busy, please disable it firstly\n", chnNum);
		return -1;
	}
	// A channel that is already closed counts as success. Returning here also keeps usage from
	// being lowered twice for one create.
	if (channel.state == CLOSE)
		return 0;
	reset_queue(channel);
	if (dev->device->groups[chnNum]) {
		vov::destroy_group(channel.group, DEVICE_ID_FRAMESOURCE);
		dev->device->groups[chnNum] = nullptr;
	} else {
		VOV_LOG(VOV_LOG_WARN, "framesource_destroy_group",
		        "group-%d has not been created\n", chnNum);
	}
	channel.group = nullptr;
	channel.state = CLOSE;
	dev->usage--;
	return 0;
}

// Stores the attributes for the channel's next enable. The channel need not exist yet, but a later
// create replaces both copies with its own attributes.
extern "C" int VOV_FrameSource_SetChnAttr(int chnNum, const FrameSourceChnAttr *attr)
{
	if (!attr) {
		FS_LOG(VOV_LOG_ERROR, "%s(): chnAttr is NULL\n", "VOV_FrameSource_SetChnAttr");
		return -1;
	}
	if (!valid_channel(chnNum)) {
		FS_LOG(VOV_LOG_ERROR, "%s(): Invalid chnNum %d\n", "VOV_FrameSource_SetChnAttr",
		       chnNum);
		return -1;
	}
	// Pixel format 34 is exempt from the alignment here: a width of 1080 is accepted with it and
	// refused with the others.
	if (attr->pixFmt != 34 && attr->picWidth % 16 != 0) {
		FS_LOG(VOV_LOG_ERROR, "chnNum=%d, chnAttr->picWidth=%d, should be align to 16\n",
		       chnNum, attr->picWidth);
		return -1;
	}
	if (chnNum == 0 && attr->type != FS_PHY_CHANNEL) {
		FS_LOG(VOV_LOG_ERROR, "chnNum=%d type=%d must be set to FS_PHY_CHANNEL(%d)\n",
		       chnNum, attr->type, FS_PHY_CHANNEL);
		return -1;
	}
	FrameSourceDev *dev = framesource_dev();
	if (!dev) {
		FS_LOG(VOV_LOG_ERROR,
		       "%s():[chn%d] FrameSource is invalid,maybe system was not inited yet.\n",
		       "VOV_FrameSource_SetChnAttr", chnNum);
		return -1;
	}
	FrameSourceChn &channel = dev->channels[chnNum];
	std::lock_guard lock(channel.mutex);
	channel.set_attr = *attr;
	// A running channel keeps the attributes its pool, driver and threads were made for.
	if (channel.state != RUN)
		channel.attr = *attr;
	return 0;
}

// Returns what the application last set, not what the channel runs with. After a set on a running
// channel the two can differ until the next enable.
extern "C" int VOV_FrameSource_GetChnAttr(int chnNum, FrameSourceChnAttr *attr)
{
	if (!attr) {
		FS_LOG(VOV_LOG_ERROR, "%s(): chnAttr is NULL\n", "VOV_FrameSource_GetChnAttr");
		return -1;
	}
	FrameSourceDev *dev = device_for("VOV_FrameSource_GetChnAttr", chnNum);
	if (!dev)
		return -1;
	FrameSourceChn &channel = dev->channels[chnNum];
	std::unique_lock lock(channel.mutex);
	// The record is copied under the lock, so it cannot be half of an older and half of a newer
	// setting; the check and the write to the caller's memory then need no lock.
	const FrameSourceChnAttr own = channel.set_attr;
	lock.unlock();
	// A width of 0 stands for attributes that were never set.
	if (own.picWidth == 0) {
		FS_LOG(VOV_LOG_ERROR, "%s(): chnAttr was not set yet\n",
		       "VOV_FrameSource_GetChnAttr");
		return -1;
	}
	*attr = own;
	return 0;
}

// The OSD groups: creation and destruction of their pipeline groups, attaching them, starting
// and stopping their drawing.
#include <cstdio>

#include "src/vov/core/module/bind.h"
#include "src/vov/osd/osd_group.h"
#include "src/vov/osd/osd_lock.h"
#include "src/vov/osd/osd_state.h"
#include "vov_log.h"
#include "vov_osd.h"

namespace vov::osd {
// From ipu.h, whose driver records cannot share a source with the frame records of vov_vbm.h
// (their request names are macros there).
int ipu_deinit();
} // namespace vov::osd

using namespace vov;
using namespace vov::osd;

namespace {

bool group_checked(int grp_num, const char *func)
{
	if (osd_group_valid(grp_num))
		return true;
	OSD_ERR("%s, Invalidate Group Num\n", func);
	return false;
}

int set_running(int grp_num, int running, const char *func)
{
	if (!group_checked(grp_num, func))
		return -1;
	OSDContext *ctx = osd_context_for(func);
	if (!ctx)
		return -1;
	ctx->groups[grp_num].running = running;
	return 0;
}

// The context for group GRP_NUM's creation or destruction; null after FUNC's message.
OSDContext *group_context(int grp_num, const char *func)
{
	if (!osd_group_valid(grp_num)) {
		OSD_ERR("func:%s, invalidate grpNum:%d\n", func, grp_num);
		return nullptr;
	}
	return osd_context_for(func);
}

} // namespace

extern "C" int VOV_OSD_CreateGroup(int grpNum)
{
	OSDContext *ctx = group_context(grpNum, __func__);
	if (!ctx)
		return -1;
	Device *device = ctx->device;
	// The device's name is "OSD": the group names fit a module's.
	char name[kDeviceNameMax + 8];
	std::snprintf(name, sizeof(name), "%s-%d", device->name, grpNum);
	// A group made twice would leave the first one's module running unseen.
	Group *group = device->groups[grpNum]
	                       ? nullptr
	                       : create_group(DEVICE_ID_OSD, grpNum, name, osd_group_update);
	if (!group) {
		OSD_ERR("create_group %s failed\n", name);
		return -1;
	}
	OSDGroup &osd_group = ctx->groups[grpNum];
	{
		SemHold hold(ctx->registerlock);
		for (int i = 0; i < kOsdRegions; i++) {
			osd_group.slots[i].handle = i;
			osd_group.slots[i].attr.layer = 0;
		}
	}
	group->nr_outputs = kGroupOutputs;
	group->device = device;
	device->groups[grpNum] = group;
	osd_group.grp_num = grpNum;
	return 0;
}

extern "C" int VOV_OSD_DestroyGroup(int grpNum)
{
	OSDContext *ctx = group_context(grpNum, __func__);
	if (!ctx)
		return -1;
	Device *device = ctx->device;
	Group *group = device->groups[grpNum];
	if (!group) {
		OSD_ERR("Group-%d is not created\n", grpNum);
		return -1;
	}
	destroy_group(group, DEVICE_ID_OSD);
	device->groups[grpNum] = nullptr;
	ctx->groups[grpNum].priority_raised = 0;
	for (const OSDGroup &osd_group : ctx->groups) {
		if (osd_group.running == 1)
			return 0;
	}
	ipu_deinit();
	return 0;
}

extern "C" int VOV_OSD_AttachToGroup(BindCell *src, BindCell *dst)
{
	if (!src || !dst)
		return -1;
	if (!osd_context_for(__func__))
		return -1;
	if (system_attach(src, dst) != 0) {
		OSD_ERR("%s (device,group,output)=(%d,%d,%d)->(%d,%d,%d) failed\n", __func__,
		        src->device, src->group, src->output, dst->device, dst->group, dst->output);
		return -1;
	}
	return 0;
}

extern "C" int VOV_OSD_Start(int grpNum)
{
	return set_running(grpNum, 1, __func__);
}

extern "C" int VOV_OSD_Stop(int grpNum)
{
	return set_running(grpNum, 0, __func__);
}

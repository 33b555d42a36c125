// The callbacks an OSD group's module worker runs for each frame: the first drawing pass and the
// hand-on to the observers, then, for frames still being written, the second pass.
#include <pthread.h>
#include <sched.h>

#include "platform/system_control.h"
#include "src/vov/osd/osd_group.h"
#include "src/vov/osd/osd_state.h"
#include "vov_log.h"

namespace vov::osd {

namespace {

// The post callback's thread catches up with the producer's rows, so it runs in real time.
constexpr int kPostPriority = 50;

int post_callback(void *pri, VBMFrame *frame)
{
	return osd_group_post(static_cast<Group *>(pri), frame);
}

// Each observer gets the frame in the output slot it reads: the first one the reference the
// group was given, every further one a reference of its own. False when no observer reads an
// output of this group, so nothing took the frame.
bool hand_on(Group *grp, VBMFrame *frame)
{
	int handed = 0;
	for (const ModuleObserver &observer : grp->module->observers) {
		if (!observer.module)
			continue;
		for (VBMFrame *&slot : grp->outputs) {
			if (observer.frame != &slot)
				continue;
			slot = frame;
			if (handed++ > 0)
				VBMLockFrame(frame);
		}
	}
	return handed > 0;
}

} // namespace

bool osd_frame_in_progress(const VBMFrame *frame)
{
	return frame->mode == 1 && frame->line_reg != 0 && frame->line_reg != UINTPTR_MAX;
}

int osd_group_update(Group *grp, VBMFrame *frame)
{
	Module *module = grp->module;
	if (!module->post && osd_frame_in_progress(frame) && module->nr_observers > 0)
		module->post = post_callback;
	osd_draw_group(grp, frame, 0);
	int result = 0;
	// Unless someone took it, the group's reference goes back with the update's failure.
	if (module->nr_observers > 0 && !hand_on(grp, frame))
		result = -1;
	if (module->post)
		VBMLockFrame(frame);
	return result;
}

int osd_group_post(Group *grp, VBMFrame *frame)
{
	if (OSDContext *ctx = osd_context()) {
		OSDGroup &group = ctx->groups[grp->group_index];
		if (!group.priority_raised) {
			if (int error = plat::set_thread_scheduling(SCHED_RR, kPostPriority))
				VOV_LOG(VOV_LOG_WARN, kOsdTag, "%s: SCHED_RR %d refused (%d)\n",
				        __func__, kPostPriority, error);
			group.priority_raised = 1;
		}
		if (osd_frame_in_progress(frame))
			osd_draw_group(grp, frame, 1);
	}
	VBMUnLockFrame(frame);
	return 0;
}

} // namespace vov::osd

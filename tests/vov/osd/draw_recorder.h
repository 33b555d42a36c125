// Drawing steps that record what a group's pass hands them, in place of the drawing itself.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "src/vov/osd/osd_group.h"

namespace zercam::test {

// One drawing step: "line", "rect", "bitmap" with the region's colour or data word (tests give
// regions their handle as colour), or "list" with the handles of the pass's copy in order.
struct DrawCall {
	std::string step;
	int pass;
	uintptr_t data;
	std::vector<int> handles;
	int64_t time_stamp;
	// The frame's references while the step ran.
	int refs;
};

class DrawRecorder {
public:
	// Installs the recording steps; calls are kept until taken.
	static DrawRecorder &install();

	std::vector<DrawCall> take();
	// Waits until COUNT list steps were recorded since the last take.
	void wait_lists(size_t count);
	// Stops each list step until released, for tests that hold a pass in its walk.
	void hold_lists(bool hold);

private:
	static int line(VBMFrame *frame, const OSDRgnAttr *attr, const OSDGrpRgnAttr *grp_attr,
	                int *last_line, int pass);
	static int rect(VBMFrame *frame, const OSDRgnAttr *attr, vov::osd::OSDGrpRgnSlot *slot,
	                int pass);
	static int bitmap(VBMFrame *frame, const OSDRgnAttr *attr, vov::osd::OSDGrpRgnSlot *slot,
	                  int pass);
	static int cover_pic(VBMFrame *frame, vov::osd::OSDGrpRgnSlot *head,
	                     vov::osd::OSDContext *ctx, int pass);
	void add(DrawCall call);

	std::mutex mutex_;
	std::condition_variable changed_;
	std::vector<DrawCall> calls_;
	size_t lists_ = 0;
	bool hold_ = false;
};

} // namespace zercam::test

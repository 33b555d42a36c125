/*
 * Installs static drawing steps that turn their arguments into DrawCall records and draw nothing.
 * The steps reach the single recorder through a global, so install must run before a pass does. A
 * list step can be stopped after it is recorded, which holds the pass that called it.
 */
#include "tests/vov/osd/draw_recorder.h"

#include <utility>

#include "src/vov/core/vbm/vbm_volumes.h"

namespace zercam::test {

namespace {

DrawRecorder *g_recorder;

// The reference count is read here, before add can block; -1 stands for a frame without one.
DrawCall call_of(const char *step, const VBMFrame *frame, int pass, uintptr_t data)
{
	return {step,
	        pass,
	        data,
	        {},
	        frame->info.timeStamp,
	        vov::frame_volumes().ref(frame).value_or(-1)};
}

} // namespace

DrawRecorder &DrawRecorder::install()
{
	static DrawRecorder recorder;
	g_recorder = &recorder;
	vov::osd::osd_set_drawers({line, rect, bitmap, cover_pic});
	// The recorder outlives a test, so calls left by an earlier one are dropped.
	recorder.take();
	return recorder;
}

std::vector<DrawCall> DrawRecorder::take()
{
	std::lock_guard lock(mutex_);
	// Reset together with the calls, so wait_lists counts from this take.
	lists_ = 0;
	return std::exchange(calls_, {});
}

void DrawRecorder::wait_lists(size_t count)
{
	std::unique_lock lock(mutex_);
	changed_.wait(lock, [&] { return lists_ >= count; });
}

void DrawRecorder::hold_lists(bool hold)
{
	std::lock_guard lock(mutex_);
	hold_ = hold;
	changed_.notify_all();
}

void DrawRecorder::add(DrawCall call)
{
	std::unique_lock lock(mutex_);
	// Read before the move below, which leaves CALL's step unspecified.
	bool list = call.step == "list";
	calls_.push_back(std::move(call));
	if (list)
		lists_++;
	// Notified before the wait, so wait_lists can see a list step that is being held.
	changed_.notify_all();
	if (list)
		changed_.wait(lock, [this] { return !hold_; });
}

int DrawRecorder::line(VBMFrame *frame, const OSDRgnAttr *attr, const OSDGrpRgnAttr *, int *,
                       int pass)
{
	g_recorder->add(call_of("line", frame, pass, attr->data));
	return 0;
}

int DrawRecorder::rect(VBMFrame *frame, const OSDRgnAttr *attr, vov::osd::OSDGrpRgnSlot *, int pass)
{
	g_recorder->add(call_of("rect", frame, pass, attr->data));
	return 0;
}

int DrawRecorder::bitmap(VBMFrame *frame, const OSDRgnAttr *attr, vov::osd::OSDGrpRgnSlot *,
                         int pass)
{
	g_recorder->add(call_of("bitmap", frame, pass, attr->data));
	return 0;
}

int DrawRecorder::cover_pic(VBMFrame *frame, vov::osd::OSDGrpRgnSlot *head, vov::osd::OSDContext *,
                            int pass)
{
	DrawCall call = call_of("list", frame, pass, 0);
	for (const vov::osd::OSDGrpRgnSlot *slot = head; slot; slot = slot->next)
		call.handles.push_back(slot->handle);
	g_recorder->add(std::move(call));
	return 0;
}

} // namespace zercam::test

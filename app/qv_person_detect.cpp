// Person detection: each start makes a move detector and a thread that runs the frames of the frame
// channel through it and hands the rectangles to the caller's callback.
#include "qv_person.h"

#include <chrono>
#include <cstdio>
#include <list>
#include <mutex>

#include "app/callback_scope.h"
#include "app/frame_channel.h"
#include "app/qv_person_internal.h"
#include "app/qv_system_internal.h"
#include "platform/process_long.h"
#include "platform/stoppable_thread.h"
#include "vov_ivs_move.h"
#include "vov_sync.h"

namespace qv {

namespace {

// The name the pass prints its request failures under.
constexpr const char *kProc = "move_detect_proc";
// The number the failed start of a detector is reported with.
constexpr int kInitFailureCode = 1073;
// After a refused frame or a failed analysis the thread waits this long.
constexpr auto kDetectRetryPause = std::chrono::seconds(1);

// One start: the detector and the thread that alone drives it.
struct PersonDetector {
	VOVIVSInterface *iface = nullptr;
	plat::StoppableThread thread;
};

class PersonDetectors {
public:
	PersonDetectors()
	{
		plat::at_process_exit(plat::ExitStage::client_threads, [this] {
			std::list<PersonDetector> stopped = stop_threads();
			std::lock_guard lock(mutex_);
			detectors_.splice(detectors_.begin(), stopped);
		});
	}

	// Takes every detector out of the table and joins its thread with no lock held: a callback
	// may start detection meanwhile, which takes the lock; those are taken in the next round. A
	// detector whose thread is the caller's own, or every one when the caller is a callback, is
	// only asked to end and goes back to the table, for a stop from outside to join and tear
	// down. Returns the detectors joined.
	std::list<PersonDetector> stop_threads()
	{
		std::list<PersonDetector> joined;
		std::list<PersonDetector> own;
		for (;;) {
			std::list<PersonDetector> taken;
			{
				std::lock_guard lock(mutex_);
				if (detectors_.empty())
					break;
				taken.splice(taken.end(), detectors_);
			}
			while (!taken.empty()) {
				std::list<PersonDetector> &to =
				        stop_unless_in_callback(taken.front().thread) ? joined
				                                                      : own;
				to.splice(to.end(), taken, taken.begin());
			}
		}
		std::lock_guard lock(mutex_);
		detectors_.splice(detectors_.end(), own);
		return joined;
	}

	std::mutex &mutex() { return mutex_; }
	// The interface of the latest start; guarded by mutex().
	VOVIVSInterface *&latest() { return latest_; }
	// Guarded by mutex(); an entry keeps its place while others come and go.
	std::list<PersonDetector> &detectors() { return detectors_; }

private:
	std::mutex mutex_;
	VOVIVSInterface *latest_ = nullptr;
	std::list<PersonDetector> detectors_;
};

PersonDetectors &person_detectors()
{
	static plat::NeverDestroyed<PersonDetectors> detectors;
	return *detectors;
}

// Ends the detector of IFACE when it was started, then frees IFACE.
void tear_down(VOVIVSInterface *iface)
{
	if (iface && iface->priv)
		iface->exit(iface);
	VOV_IVS_DestroyMoveInterface(iface);
}

// Runs FRAME through IFACE and hands the result to CALLBACK; false when the frame could not be
// analysed.
bool analyse(VOVIVSInterface *iface, FrameInfo &frame, QvPersonDetectCallback callback)
{
	// The detector reads the luma plane wherever the record says it lies.
	if (!frame_luma_fits(frame)) {
		std::printf("%s(%d):frame %dx%d does not fit its %d bytes\n", kProc, __LINE__,
		            frame.width, frame.height, frame.size);
		return false;
	}
	if (iface->preProcessSync(iface, &frame) < 0) {
		std::puts("preProcessSync_err");
		return false;
	}
	if (iface->processAsync(iface, &frame) < 0) {
		std::puts("processAsync_err");
		return false;
	}
	void *out = nullptr;
	if (iface->getResult(iface, &out) < 0 || !out) {
		std::puts("getResult_err");
		return false;
	}
	const auto &result = *static_cast<const move_param_output_t *>(out);
	QvPersonDetectResult record{};
	record.count = result.count;
	// The detector's own record holds at most its own number of rectangles.
	for (int32_t i = 0; i < result.count && i < QV_PERSON_MAX_RECTS && i < MOVE_MAX_RECTS;
	     i++) {
		const move_rect_t &r = result.rect[i];
		record.rect[i] = {r.left, r.top, r.right, r.bottom};
	}
	if (callback) {
		CallbackScope scope;
		callback(kFrameChannel, &record, sizeof record,
		         static_cast<int32_t>(static_cast<uint32_t>(frame.timeStamp)));
	}
	return true;
}

// One pass over one frame; false when the thread pauses before the next.
bool detect_once(VOVIVSInterface *iface, QvPersonDetectCallback callback)
{
	if (frame_channel_request(VOV_SYNC_MSG_FS_STARTFRAME, nullptr, 0) != 0)
		std::printf("%s(%d):VOV_SYNC_MSG_FS_STARTFRAME failed\n", kProc, __LINE__);
	FrameInfo frame{};
	if (frame_channel_request(VOV_SYNC_MSG_FS_GETFRAME, &frame, sizeof frame) != 0) {
		std::printf("%s(%d):VOV_SYNC_MSG_FS_GETFRAME failed\n", kProc, __LINE__);
		// A refused frame is given back by the fetcher; the start is balanced here.
		frame_channel_stop(kProc, __LINE__);
		return false;
	}
	const bool analysed = analyse(iface, frame, callback);
	frame_channel_request(VOV_SYNC_MSG_FS_RELEASEFRAME, &frame, sizeof frame);
	frame_channel_stop(kProc, __LINE__);
	return analysed;
}

// A stop takes effect between passes, so every frame fetched is released and every start stopped.
void person_detect_proc(plat::StoppableThread &self, VOVIVSInterface *iface,
                        QvPersonDetectCallback callback)
{
	std::puts("person_detect_proc start");
	while (!self.stop_requested())
		if (!detect_once(iface, callback))
			self.sleep_for(kDetectRetryPause);
}

} // namespace

void qv_person_detect_shutdown()
{
	PersonDetectors &all = person_detectors();
	for (PersonDetector &detector : all.stop_threads())
		tear_down(detector.iface);
	// What is left (the caller's own detector, or a start after the last round) ends in the
	// latest start.
	std::lock_guard lock(all.mutex());
	all.latest() = all.detectors().empty() ? nullptr : all.detectors().back().iface;
}

size_t qv_person_detectors()
{
	PersonDetectors &all = person_detectors();
	std::lock_guard lock(all.mutex());
	return all.detectors().size();
}

VOVIVSInterface *qv_person_interface()
{
	PersonDetectors &all = person_detectors();
	std::lock_guard lock(all.mutex());
	return all.latest();
}

} // namespace qv

using namespace qv;

extern "C" {

int motion_detect_start(int32_t group, int32_t, VOVIVSInterface **iface)
{
	move_param_input_t param{};
	param.sense = 2;
	param.cell_width = 40;
	param.cell_height = 40;
	param.large_change = 1;
	param.area_ratio = 0.7f;
	param.hold_on = 40;
	param.hold_off = 300;
	param.width = 640;
	param.height = 360;
	*iface = VOV_IVS_CreateMoveInterface(&param);
	if (!*iface) {
		std::printf("VOV_IVS_CreateGroup(%d) failed\n", group);
		return -1;
	}
	return 0;
}

int motion_detect_stop(int32_t, VOVIVSInterface *iface)
{
	tear_down(iface);
	return 0;
}

int Qv_PersonDetectStart(QvPersonDetectCallback callback)
{
	PersonDetectors &all = person_detectors();
	std::lock_guard lock(all.mutex());
	VOVIVSInterface *const earlier = all.latest();
	// A start that fails leaves nothing of its own behind.
	auto fail = [&] {
		tear_down(all.latest());
		all.latest() = earlier;
		return -1;
	};
	if (motion_detect_start(0, 0, &all.latest()) != 0) {
		std::puts("motion_detect_start(0, 0) failed");
		all.latest() = earlier;
		return -1;
	}
	VOVIVSInterface *iface = all.latest();
	if (iface->init(iface) < 0) {
		std::printf("interface_init_err(%d)\n", kInitFailureCode);
		return fail();
	}
	PersonDetector &detector = all.detectors().emplace_back();
	detector.iface = iface;
	const int error = detector.thread.start("person_detect",
	                                        [iface, callback](plat::StoppableThread &self) {
		                                        person_detect_proc(self, iface, callback);
		                                        qv_system_thread_ends();
	                                        });
	if (error) {
		all.detectors().pop_back();
		std::puts("person detect thread create fail!");
		return fail();
	}
	return 0;
}

} // extern "C"

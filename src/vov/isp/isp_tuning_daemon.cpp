// The tuning daemon: ten named job slots, a job mask an operator can rewrite in a file, and one
// thread that runs the enabled jobs once a second while tuning is on.
#include "src/vov/isp/isp_tuning_daemon.h"

#include <cstdio>
#include <cstring>

#include "platform/fixed_path.h"
#include "platform/process_long.h"
#include "src/vov/isp/isp_device.h"
#include "src/vov/isp/isp_tuning_daemon_clock.h"
#include "src/vov/isp/isp_tuning_files.h"

namespace vov::isp {

namespace {

constexpr char kMaskPath[] = "/tmp/isp_tuning_func";
constexpr char kThreadName[] = "isp_tuning_deamon_thread";

struct IspTuningJobSlot {
	char name[kDaemonJobNameSize];
	int32_t enabled;
	IspTuningJob fn;
	int32_t data;

	bool is_free() const { return !enabled && !fn; }
};

struct IspTuningDeamon {
	int32_t running = 0;
	IspTuningJobSlot jobs[kDaemonJobSlots] = {};
	uint32_t mask = 0;
};

struct Daemon {
	// Init and deinit, and a job addition that starts the thread, in one order: the thread
	// object is started and joined by one caller at a time. Taken before the daemon mutex.
	std::mutex lifecycle;
	std::mutex mutex;
	int32_t init = 0;
	IspTuningDeamon record;
	plat::StoppableThread thread;
};

Daemon &daemon();

// A program that ends with tuning on ends the thread while the devices its jobs use are still
// there. The running flag stays set, so no late addition starts another thread.
void stop_at_exit()
{
	Daemon &d = daemon();
	std::lock_guard order(d.lifecycle);
	d.thread.stop();
}

Daemon &daemon()
{
	static plat::NeverDestroyed<Daemon> instance;
	static const bool stop_registered =
	        (plat::at_process_exit(plat::ExitStage::video_pipeline, stop_at_exit), true);
	(void)stop_registered;
	return *instance;
}

void read_mask_file(uint32_t &mask)
{
	if (std::FILE *file = std::fopen(plat::FixedPath(kMaskPath).c_str(), "r")) {
		read_job_mask(file, mask);
		std::fclose(file);
	}
}

// Runs the enabled jobs of the mask in slot order; how many ran.
int run_jobs(IspTuningDeamon &record)
{
	int ran = 0;
	for (int i = 0; i < kDaemonJobSlots; i++) {
		IspTuningJobSlot &slot = record.jobs[i];
		if (slot.enabled && slot.fn && (record.mask >> i & 1u)) {
			slot.fn(slot.data);
			ran++;
		}
	}
	return ran;
}

} // namespace

std::mutex &isp_tuning_deamon_mutex()
{
	return daemon().mutex;
}

int isp_tuning_deamon_init()
{
	Daemon &d = daemon();
	std::lock_guard order(d.lifecycle);
	std::lock_guard lock(d.mutex);
	if (d.init) {
		ISP_LOG(VOV_LOG_ERROR, "err: tuning deamon init already\n");
		return -1;
	}
	d.record = {};
	d.init = 1;
	return 0;
}

int isp_tuning_deamon_deinit()
{
	Daemon &d = daemon();
	std::lock_guard order(d.lifecycle);
	std::unique_lock lock(d.mutex);
	if (!d.init) {
		ISP_LOG(VOV_LOG_ERROR, "err: tuning deamon deinit already\n");
		return -1;
	}
	if (d.record.running && d.thread.started()) {
		d.record.running = 0;
		// The thread finishes its cycle under the mutex; the stop ends its pause at once.
		lock.unlock();
		d.thread.stop();
		lock.lock();
	}
	d.init = 0;
	return 0;
}

int isp_tuning_deamon_func_add(const char *name, IspTuningJob fn)
{
	if (!name || !fn)
		return -1;
	if (std::strlen(name) >= kDaemonJobNameSize) {
		ISP_LOG(VOV_LOG_ERROR, "err: name too long!\n");
		return -1;
	}
	Daemon &d = daemon();
	std::lock_guard order(d.lifecycle);
	std::unique_lock lock(d.mutex);
	if (!d.init) {
		ISP_LOG(VOV_LOG_ERROR, "err:not init!\n");
		return -1;
	}
	IspTuningDeamon &record = d.record;
	for (const IspTuningJobSlot &slot : record.jobs) {
		if (slot.enabled && slot.fn == fn && std::strcmp(slot.name, name) == 0) {
			ISP_LOG(VOV_LOG_WARN, "warning: %s func has added!\n", name);
			return 0;
		}
	}
	for (int i = 0; i < kDaemonJobSlots; i++) {
		IspTuningJobSlot &slot = record.jobs[i];
		if (!slot.is_free())
			continue;
		slot = {};
		std::memcpy(slot.name, name, std::strlen(name));
		slot.enabled = 1;
		slot.fn = fn;
		record.mask |= 1u << i;
		if (!record.running) {
			int err = d.thread.start(kThreadName, isp_tuning_deamon_thread);
			if (err)
				ISP_LOG(VOV_LOG_ERROR, "err: pthread_create failed:ret=%d\n", err);
			else
				record.running = 1;
		}
		return 0;
	}
	lock.unlock();
	ISP_LOG(VOV_LOG_ERROR, "err:isp deamon funcs if full!\n");
	return -1;
}

int isp_tuning_deamon_func_del(const char *name, IspTuningJob fn)
{
	if (!name || !fn)
		return -1;
	Daemon &d = daemon();
	std::lock_guard lock(d.mutex);
	if (!d.init) {
		ISP_LOG(VOV_LOG_ERROR, "err:not init!\n");
		return -1;
	}
	int cleared = 0;
	for (IspTuningJobSlot &slot : d.record.jobs) {
		if (slot.enabled && slot.fn == fn &&
		    std::strncmp(slot.name, name, sizeof slot.name) == 0) {
			slot = {};
			cleared++;
		}
	}
	if (cleared >= 2)
		ISP_LOG(VOV_LOG_ERROR, "err:find same funcs, and deleted\n");
	return 0;
}

void isp_tuning_deamon_thread(plat::StoppableThread &self)
{
	Daemon &d = daemon();
	IspTuningDeamon &record = d.record;
	for (bool first = true;; first = false) {
		if (!daemon_clock::pause(self, first))
			break;
		std::lock_guard lock(d.mutex);
		if (!record.running)
			break;
		read_mask_file(record.mask);
		int ran = run_jobs(record);
		daemon_clock::cycle_done();
		if (ran == 0) {
			// The running flag stays set: only deinit clears it, so no addition
			// restarts the thread.
			ISP_LOG(VOV_LOG_WARN, "%s(%d)fnum=0\n", __func__, __LINE__);
			break;
		}
	}
	daemon_clock::thread_ended();
}

int isp_tuning_deamon_write_mask()
{
	Daemon &d = daemon();
	std::lock_guard lock(d.mutex);
	std::FILE *file = std::fopen(plat::FixedPath(kMaskPath).c_str(), "w+");
	if (!file)
		return -1;
	std::fprintf(file, "0x%08x\n", d.record.mask);
	std::fclose(file);
	return 0;
}

} // namespace vov::isp

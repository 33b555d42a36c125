// The worker of a module: takes frames in arrival order, processes them, hands them on.
#include "src/vov/core/module/module_worker.h"

#include "vov_log.h"
#include "vov_system_util.h"

namespace vov {

namespace {

#define MODULE_LOG(level, ...) VOV_LOG((level), "Module", __VA_ARGS__)

// Wall-clock and processor time of one stretch of the worker, in microseconds.
struct Stamp {
	uint64_t wall;
	uint64_t cpu;

	static Stamp now()
	{
		return {system_gettime(SYSTEM_CLOCK_MONOTONIC),
		        system_gettime(SYSTEM_CLOCK_THREAD)};
	}
};

class Worker {
public:
	explicit Worker(Module &module) : module_(module) {}

	void run(plat::StoppableThread &thread)
	{
		while (VBMFrame *frame = take(thread)) {
			if (module_.process)
				handle(frame, thread.stop_token());
		}
	}

private:
	// The next frame, or null once the module is being freed. The stop is tested before the
	// ring is read, so a frame still queued stays for FreeModule to release.
	VBMFrame *take(const plat::StoppableThread &thread)
	{
		VBMFrame *frame;
		{
			std::unique_lock lock(module_.ring_mutex);
			module_.busy = 0;
			module_.went_idle.notify_all();
			// A plain condition variable: the stop wakes it under the ring's mutex.
			module_.message_queued.wait(lock, [this, &thread] {
				return module_.count > 0 || thread.stop_requested();
			});
			if (thread.stop_requested())
				return nullptr;
			module_.busy = 1;
			frame = module_.read_node->frame;
			module_.read_node = module_.read_node->next;
			module_.count--;
		}
		module_.slot_freed.notify_one();
		return frame;
	}

	// STOP, the worker's own, ends an offer to an observer whose ring stays full, so the module
	// can be freed behind a stuck observer.
	void handle(VBMFrame *frame, std::stop_token stop)
	{
		bool timed = module_.timing_probe.present(kModuleTimingMarker);
		Stamp start{};
		if (timed) {
			start = Stamp::now();
			Stamp gap = last_end_.wall ? Stamp{start.wall - last_end_.wall,
			                                   start.cpu - last_end_.cpu}
			                           : Stamp{};
			MODULE_LOG(VOV_LOG_DEBUG,
			           "line:%d, [%s] gap elapsed:%lluusec, active:%lluusec\n", 178,
			           module_.name, static_cast<unsigned long long>(gap.wall),
			           static_cast<unsigned long long>(gap.cpu));
		}
		void *pri = module_pri(&module_);
		Stamp end{};
		PinnedObservers observers;
		{
			std::lock_guard lock(module_.observer_lock);
			int result = module_.process(pri, frame);
			if (timed)
				end = Stamp::now();
			if (result >= 0)
				observers = pin_observers(&module_);
		}
		offer_to_observers(observers, stop);
		if (module_.post)
			module_.post(pri, frame);
		if (timed) {
			MODULE_LOG(VOV_LOG_DEBUG,
			           "line:%d [%s] elapsed:%lluusec, active:%lluusec\n", 203,
			           module_.name,
			           static_cast<unsigned long long>(end.wall - start.wall),
			           static_cast<unsigned long long>(end.cpu - start.cpu));
			last_end_ = end;
		}
		module_.processed.fetch_add(1, std::memory_order_relaxed);
	}

	Module &module_;
	Stamp last_end_{};
};

} // namespace

void stop_module_worker(Module &module)
{
	module.thread.request_stop();
	{
		// Taken so the request cannot fall between the worker's check and its wait.
		std::lock_guard lock(module.ring_mutex);
	}
	module.message_queued.notify_all();
	module.thread.stop();
}

int start_module_worker(Module &module)
{
	// The kernel keeps 15 characters of the name; the record keeps all 16.
	return module.thread.start(module.name, [&module](plat::StoppableThread &thread) {
		Worker(module).run(thread);
	});
}

} // namespace vov

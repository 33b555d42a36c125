// What the host build did instead of flushing file systems, signalling process 1 and switching
// threads to real-time scheduling.
#pragma once

#include <string>

#include "platform/sim/event_log.h"

namespace plat::sim {

class InitProcessRecorder {
public:
	void record_sync() { log_.add("sync"); }
	void record_signal(int sig) { log_.add("signal " + std::to_string(sig)); }
	void record_scheduling(const char *thread, int policy, int priority)
	{
		log_.add("sched " + std::string(thread) + " " + std::to_string(policy) + " " +
		         std::to_string(priority));
	}

	// "sync", "signal N" and "sched THREAD POLICY PRIORITY" entries in the order they
	// happened.
	const EventLog &log() const { return log_; }
	void clear() { log_.clear(); }

private:
	EventLog log_;
};

// The process-wide recorder.
InitProcessRecorder &init_process();

} // namespace plat::sim

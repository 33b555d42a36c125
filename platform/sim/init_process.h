// What the host build did instead of flushing file systems and signalling process 1.
#pragma once

#include "platform/sim/event_log.h"

namespace plat::sim {

class InitProcessRecorder {
public:
	void record_sync() { log_.add("sync"); }
	void record_signal(int sig) { log_.add("signal " + std::to_string(sig)); }

	// "sync" and "signal N" entries in the order they happened.
	const EventLog &log() const { return log_; }
	void clear() { log_.clear(); }

private:
	EventLog log_;
};

// The process-wide recorder.
InitProcessRecorder &init_process();

} // namespace plat::sim

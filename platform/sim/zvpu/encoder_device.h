// "/dev/zvpu": the simulated encoder. Its registers follow the encoder IP's map; a start queues a
// job for the core's worker, which walks the command list in the simulated physical memory, writes
// each entry's status, clears the running bit and only then latches the core's interrupt. Start 2
// runs a list (running bit 1, interrupt 4c), start 8 the second step of two-step AVC from the
// started block on (running bit 4, interrupt 4c + 2). A list that interrupts per slice latches
// once per slice, each latch once the one before is collected, and clears the running bit before
// its last latch only. The board's interrupt thread collects
// interrupts with the wait request: it returns the oldest latch the mask enables and clears it, as
// the driver acknowledges what it delivers.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/sim/device_faults.h"
#include "platform/sim/event_log.h"
#include "platform/sim/zvpu/core_job.h"
#include "platform/sim/zvpu/interrupt_latches.h"
#include "platform/sim/zvpu/job_queue.h"
#include "platform/sim/zvpu/jpeg_core.h"
#include "platform/sim/zvpu/mosaic_core.h"
#include "platform/sim/zvpu/pattern_core.h"
#include "platform/sim/zvpu/phys_bus.h"
#include "platform/stoppable_thread.h"

namespace plat::sim {

// The interrupt latches hold the ends of four encoder cores and the JPEG core after them.
inline constexpr int kMaxEncoderCores = 4;

struct ZvpuConfig {
	enum class Timing {
		// A job runs as soon as its core's worker takes it.
		immediate,
		// A job takes its 32x32 blocks at its core's capacity (an encoder core's or the
		// JPEG
		// core's), times PACE_SCALE.
		paced,
		// A job runs only when the test calls step(core).
		manual,
	};

	enum class Work {
		// Writes only the status: 0 bytes.
		zero,
		// Writes tagged bytes, the rec and the piece sizes (pattern_core.h).
		pattern,
		// Writes slices decoders read and their exact rec (mosaic_core.h) and JPEG files
		// (jpeg_core.h); what they do not code falls back to the pattern.
		mosaic,
	};

	enum class SliceInterrupts {
		infer,
		per_list,
		per_slice,
	};

	// Encoder cores, 1 to kMaxEncoderCores; the JPEG core follows them (registers 0x8200 +
	// 0x200 N, interrupt 4N). Any other count is a device that does not exist: a violation, and
	// every open fails.
	int encoder_cores = 1;
	// A test's device does the least work unless the test asks for more; the simulated
	// camera's "/dev/zvpu" codes mosaics unless ZERCAM_SIM_ENCODER names another work
	// (default_devices.cpp).
	Work work = Work::zero;
	ZvpuPattern pattern{};
	Timing timing = Timing::immediate;
	double pace_scale = 1.0;
	// Unknown registers, starts of a running step or on a core of the wrong kind and starts
	// with the clock off are violations.
	bool strict = true;
	// No command word asks for an interrupt per slice: a list whose every slice names a stream
	// buffer other than the one before (word 48; word 60 in the second step) is taken as
	// wanting one per slice.
	SliceInterrupts slice_interrupts = SliceInterrupts::infer;
	// What the mosaic core assumes where the words say nothing.
	ImpliedOverrides implied{};
	// Trailing zero bytes after the mosaic core's slices, off by default (size_model.h).
	ZvpuSizeModel size_model{};
	// Accesses, starts, jobs, latches and deliveries go to the event log that tests read and
	// wait on. A benchmark's device keeps none, so it times the library, not the simulator's
	// bookkeeping; violations are kept either way.
	bool log_events = true;
};

class EncoderDevice : public SimDevice {
public:
	explicit EncoderDevice(ZvpuConfig config = {});
	~EncoderDevice() override;

	int open(int flags) override;
	void close(int fd) override;
	int ioctl(int fd, unsigned long request, uintptr_t arg) override;

	// What the device writes for a job.
	ZvpuConfig::Work work() const { return config_.work; }

	// Open errors and register-request errors.
	DeviceFaults &faults() { return faults_; }
	// Errors of the wait request, counted apart so the interrupt thread's waits do not move the
	// register requests' count.
	DeviceFaults &wait_faults() { return wait_faults_; }

	// What register 0x8004 reads.
	void set_in_use(uint32_t value);
	// The next waits return NUMBER first, whatever the mask and latches say.
	void inject_interrupt(int32_t number);
	// A finished job leaves the running bit set.
	void stick_running(bool stuck);
	// The 1 MHz timer never leaves 0.
	void stick_timer(bool stuck);
	// The next job to run reports FORCED in its status.
	void override_status(const ZvpuStatusOverride &forced);

	// Manual timing: runs CORE's oldest queued job in the caller's thread; false when none
	// waits.
	bool step(int core);

	// The register as the device holds it, without a logged access.
	uint32_t peek(uint32_t offset) const;
	const EventLog &log() const { return log_; }
	std::vector<std::string> violations() const;
	// The inter coding units of each finished first-step encoding job, in finishing order.
	std::vector<InterPredictions> predictions() const;
	// Waits until PREDICATE holds for the log's texts, or TIMEOUT passes: the result of
	// PREDICATE.
	bool wait_for_log(const std::function<bool(const std::vector<std::string> &)> &predicate,
	                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
	// Waits until TEXT is in the log.
	bool wait_for_event(const std::string &text,
	                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
	class Locked;
	struct Descriptor {
		bool released = false;
		bool signalled = false;
	};
	struct Core {
		bool jpeg = false;
		uint32_t list_address = 0;
		uint32_t start = 0;
		uint32_t clock = 0;
		uint32_t running = 0;
		uint32_t clear_word = 0;
		std::array<uint32_t, kJpegCommandWords> jpeg_words{};
		uint32_t jpeg_status = 0;
		uint32_t jpeg_bytes = 0;
		uint32_t jpeg_full = 0;
		// A reset moves it on, so a job begun before never latches.
		uint64_t generation = 0;
		// Slice ends of each step's finished list still to latch; a one-bit latch would
		// merge them.
		std::array<int, 2> latches_left{};
		JobQueue queue;
		// The worker waits on it for jobs and for its stop.
		std::condition_variable queued;
		std::unique_ptr<StoppableThread> worker;
	};

	int wait_interrupt(int fd, int32_t &number);
	int register_access(unsigned long request, uint32_t offset, uint32_t &value);
	void write_register(uint32_t offset, uint32_t value);
	uint32_t read_register(uint32_t offset);
	void write_core_register(int core, uint32_t offset, uint32_t value);
	bool read_core_register(int core, uint32_t offset, uint32_t &value) const;
	void start_core(int core, uint32_t value);
	void reset_core(int core);
	uint32_t timer_value() const;

	// False when a worker could not be started (memory or a thread was short).
	bool start_workers_locked();
	// One per core, null where a core has none; in place, so a close allocates nothing.
	using Workers = std::array<std::unique_ptr<StoppableThread>, kMaxEncoderCores + 1>;
	Workers take_workers_locked();
	void run_worker(int core, StoppableThread &self);
	std::chrono::nanoseconds pace(const ZvpuJob &job, uint64_t blocks) const;
	ZvpuJobResult run_job(const ZvpuJob &job);
	void finish_job(const ZvpuJob &job, const ZvpuJobResult &result);
	bool interrupts_per_slice(const ZvpuJob &job, const ZvpuJobResult &result) const;
	void latch_end_locked(int core, ZvpuStep step);
	void latch_next_slices_locked();

	void unknown_register(const char *access, uint32_t offset);
	void violation_locked(std::string what);
	void add_event_locked(const char *format, ...) __attribute__((format(printf, 2, 3)));
	void add_event_locked(std::string what);
	void refresh_signals_locked();

	const ZvpuConfig config_;
	// The physical memory of the root the device was made under.
	PhysBus bus_;
	DeviceFaults faults_;
	DeviceFaults wait_faults_;
	EventLog log_;

	mutable std::mutex mutex_;
	// Each waiter wakes only for what it waits on, so a register access wakes no worker and no
	// interrupt wait: interrupt waits on changes of latches, mask, release and descriptors, log
	// readers on events.
	std::condition_variable interrupts_changed_;
	std::condition_variable log_changed_;
	// Wake-ups asked for under the mutex: the interrupt waits, and the workers of these cores.
	bool wake_interrupts_ = false;
	uint32_t wake_cores_ = 0;
	std::map<int, Descriptor> descriptors_;
	std::vector<Core> cores_;
	PatternCore pattern_core_;
	MosaicCore mosaic_core_;
	JpegCore jpeg_core_;
	InterruptLatches latches_;
	std::deque<int32_t> injected_;
	std::vector<std::string> violations_;
	std::vector<InterPredictions> predictions_;
	std::map<uint32_t, uint32_t> stored_;
	uint32_t in_use_ = 0;
	std::optional<ZvpuStatusOverride> forced_status_;
	uint32_t jobs_started_ = 0;
	bool running_stuck_ = false;
	bool timer_stuck_ = false;
	bool timer_started_ = false;
	std::chrono::steady_clock::time_point timer_start_;
};

} // namespace plat::sim

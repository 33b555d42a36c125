/*
 * Simulates the encoder hardware behind open, close and ioctl. A write to a core's start register
 * snapshots its registers into a queued job; a worker thread, or step() in manual timing, runs it
 * without the mutex, and finish_job publishes the result and latches an end interrupt.
 * wait_interrupt delivers latches, and freeing one lets the next slice's end latch. Registers,
 * queues, latches and descriptors are shared under mutex_, which functions ending in _locked
 * expect to be held. Stopping workers has to happen outside it, because they take it themselves.
 */
#include "platform/sim/zvpu/encoder_device.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <utility>

#include "platform/sim/zvpu/register_map.h"
#include "platform/zvpu_requests.h"

namespace plat::sim {

using namespace plat::sim::zvpu;
using namespace plat::zvpu;

namespace {

// Blocks of 32x32 pixels a core codes per second at its rated capacity: an encoder core, and the
// JPEG core.
constexpr double kBlocksPerSecond = 211764.0;
constexpr double kJpegBlocksPerSecond = 468750.0;

std::string vtext(const char *format, va_list args)
{
	// Longer text is cut to 159 characters; vsnprintf still terminates it.
	char buffer[160];
	std::vsnprintf(buffer, sizeof buffer, format, args);
	return buffer;
}

std::string encoder_text(const char *format, ...) __attribute__((format(printf, 1, 2)));

std::string encoder_text(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	std::string result = vtext(format, args);
	va_end(args);
	return result;
}

// The last encoder core's two ends and the JPEG core's end fit the latches.
static_assert(4 * kMaxEncoderCores + 2 < kLatchCount);

bool valid_core_count(int cores)
{
	// The constructor clamps the count it builds with, so an invalid configuration still yields a
	// usable object; open is what refuses it.
	return cores >= 1 && cores <= kMaxEncoderCores;
}

// A step's end interrupt: 4c for lists, JPEG pictures and first steps, 4c + 2 for second steps.
int end_interrupt(int core, ZvpuStep step)
{
	// Each core has a stride of four numbers: core 2 ends a first step with 8 and a second step
	// with 10.
	return 4 * core + (step == ZvpuStep::second ? 2 : 0);
}

} // namespace

// Woken threads find the mutex free: the wake-ups a section asked for go out after it unlocks.
class EncoderDevice::Locked {
public:
	explicit Locked(EncoderDevice &device) : device_(device), lock_(device.mutex_) {}
	// The requests are taken and reset while the mutex is still held, since other sections set
	// them. Only the notifications come after the unlock.
	~Locked()
	{
		bool interrupts = std::exchange(device_.wake_interrupts_, false);
		uint32_t cores = std::exchange(device_.wake_cores_, 0u);
		lock_.unlock();
		if (interrupts)
			device_.interrupts_changed_.notify_all();
		for (size_t index = 0; index < device_.cores_.size(); index++)
			if (cores & (1u << index))
				device_.cores_[index].queued.notify_one();
	}
	Locked(const Locked &) = delete;
	Locked &operator=(const Locked &) = delete;

	// For condition variable waits, which must release and retake this same lock.
	std::unique_lock<std::mutex> &lock() { return lock_; }

private:
	EncoderDevice &device_;
	std::unique_lock<std::mutex> lock_;
};

std::chrono::nanoseconds EncoderDevice::pace(const ZvpuJob &job, uint64_t blocks) const
{
	double rate = job.jpeg ? kJpegBlocksPerSecond : kBlocksPerSecond;
	// At a pace_scale of 1, a 2040-block picture on an encoder core takes 2040 / 211764 s, about
	// 9.6 ms; a larger scale slows the device down.
	return std::chrono::duration_cast<std::chrono::nanoseconds>(
	        std::chrono::duration<double>(double(blocks) / rate * config_.pace_scale));
}

EncoderDevice::EncoderDevice(ZvpuConfig config)
        : config_(config), bus_(ZvpuBusWindow::from_root()),
          cores_(std::clamp(config.encoder_cores, 1, kMaxEncoderCores) + 1),
          pattern_core_(bus_, config.pattern),
          mosaic_core_(bus_, pattern_core_, config.implied, config.size_model),
          jpeg_core_(bus_, pattern_core_)
{
	// The JPEG core is the extra last element, so its index equals the number of encoder cores.
	// With 3 encoder cores it is core 3.
	cores_.back().jpeg = true;
	if (!valid_core_count(config.encoder_cores)) {
		Locked locked(*this);
		violation_locked(encoder_text("%d encoder cores: 1 to %d exist",
		                              config.encoder_cores, kMaxEncoderCores));
	}
}

EncoderDevice::~EncoderDevice()
{
	// Workers are moved out under the mutex and stopped after it is released: stopping runs a
	// callback that locks the mutex, so doing it inside would deadlock.
	Workers workers;
	{
		std::lock_guard lock(mutex_);
		workers = take_workers_locked();
	}
	for (auto &worker : workers)
		if (worker)
			worker->stop();
}

// Gives out an eventfd as the device's descriptor, so that callers can poll it for interrupts. The
// descriptor is registered before the workers start and withdrawn again if they cannot, and
// failures are reported as by the system call: -1 with errno set.
int EncoderDevice::open(int)
{
	if (!valid_core_count(config_.encoder_cores)) {
		errno = ENODEV;
		return -1;
	}
	if (int err = faults_.check(DeviceFaults::Call::open)) {
		errno = err;
		return -1;
	}
	// Non-blocking, so the read that takes the signal back cannot hang while the mutex is held.
	int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (fd < 0)
		return -1;
	Workers started;
	{
		Locked locked(*this);
		// The cores' workers start with the first descriptor, so a start (a register write)
		// never fails for want of a thread, as the hardware's never does.
		descriptors_[fd] = {};
		// Later descriptors find the workers running. The refresh makes a new descriptor readable
		// at once if an interrupt is already pending.
		if (descriptors_.size() > 1 || start_workers_locked()) {
			refresh_signals_locked();
			return fd;
		}
		descriptors_.erase(fd);
		// Some workers may have started before the failure; they are collected here and stopped
		// below, outside the mutex.
		started = take_workers_locked();
	}
	for (auto &worker : started)
		if (worker)
			worker->stop();
	::close(fd);
	// Set last, because stopping the workers and closing the descriptor may change errno.
	errno = ENOMEM;
	return -1;
}

void EncoderDevice::close(int fd)
{
	// Taken in the same section as the last descriptor, so a start after a new open finds no
	// worker that is about to stop and makes its own.
	Workers workers;
	{
		Locked locked(*this);
		descriptors_.erase(fd);
		if (descriptors_.empty())
			workers = take_workers_locked();
		// A thread still waiting on this descriptor has to wake to find it gone and return EBADF.
		wake_interrupts_ = true;
	}
	// Each worker wakes from its wait on the stop request itself.
	for (auto &worker : workers)
		if (worker)
			worker->stop();
	::close(fd);
}

int EncoderDevice::ioctl(int fd, unsigned long request, uintptr_t arg)
{
	// The helpers return an errno value, or 0 for success; it becomes the -1 and errno convention
	// at the end.
	int err = 0;
	switch (request) {
	case kWriteRegister:
	case kReadRegister: {
		auto *reg = reinterpret_cast<ZvpuReg *>(arg);
		err = register_access(request, reg->offset, reg->value);
		break;
	}
	case kWaitInterrupt:
		err = wait_interrupt(fd, *reinterpret_cast<int32_t *>(arg));
		break;
	case kReleaseWaiter: {
		Locked locked(*this);
		auto descriptor = descriptors_.find(fd);
		if (descriptor == descriptors_.end()) {
			err = EBADF;
			break;
		}
		// Stays set for the life of the descriptor, so the current wait and later ones return
		// EINTR, and the descriptor stays readable for pollers.
		descriptor->second.released = true;
		add_event_locked("release");
		refresh_signals_locked();
		break;
	}
	default:
		err = ENOTTY;
	}
	if (err) {
		errno = err;
		return -1;
	}
	return 0;
}

// Blocks until an interrupt can be delivered, the descriptor is released or it is closed. Several
// threads may wait: each interrupt goes to one of them, and the others find nothing and wait
// again.
int EncoderDevice::wait_interrupt(int fd, int32_t &number)
{
	if (int err = wait_faults_.check_request(kWaitInterrupt))
		return err;
	Locked locked(*this);
	for (;;) {
		// Looked up afresh on each pass, since the wait below drops the mutex and close may erase
		// the entry meanwhile.
		auto descriptor = descriptors_.find(fd);
		if (descriptor == descriptors_.end())
			return EBADF;
		if (descriptor->second.released)
			return EINTR;
		std::optional<int> delivered;
		// Injected numbers go ahead of real latches and ignore the interrupt mask.
		if (!injected_.empty()) {
			delivered = injected_.front();
			injected_.pop_front();
		} else {
			delivered = latches_.take_oldest_enabled();
		}
		if (delivered) {
			number = *delivered;
			add_event_locked("deliver %d", number);
			// Taking a latch may free its number for the next slice of the same step, so that end
			// is latched before the signals are refreshed.
			latch_next_slices_locked();
			refresh_signals_locked();
			return 0;
		}
		interrupts_changed_.wait(locked.lock());
	}
}

int EncoderDevice::register_access(unsigned long request, uint32_t offset, uint32_t &value)
{
	if (int err = faults_.check_request(request))
		return err;
	Locked locked(*this);
	if (request == kWriteRegister) {
		// A write is logged before it takes effect, so events it causes, such as a start, follow
		// it in the log. A read is logged afterwards, when its value is known.
		add_event_locked("write 0x%04x = 0x%x", offset, value);
		write_register(offset, value);
	} else {
		value = read_register(offset);
		add_event_locked("read 0x%04x = 0x%x", offset, value);
	}
	return 0;
}

void EncoderDevice::write_register(uint32_t offset, uint32_t value)
{
	switch (offset) {
	case kRegGlobalSetup:
	case kRegAxiSetup:
		stored_[offset] = value;
		return;
	case kRegInterruptMask:
		// Unmasking can make an interrupt latched earlier deliverable, and masking can withdraw
		// one, so the descriptors' readiness is recomputed.
		latches_.set_mask(value);
		refresh_signals_locked();
		return;
	case kRegInterruptClear:
		// Clearing counts as collecting: a slice end held back behind a cleared latch is latched
		// right away.
		latches_.clear(value & kLatchMask);
		latch_next_slices_locked();
		refresh_signals_locked();
		return;
	case kRegTimerControl:
		stored_[offset] = value;
		// Bits 2 and 3 hold the timer's mode, and 1 starts it, as in value 4. Later writes do not
		// restart it, so the time base stays fixed.
		if (((value >> 2) & 3) == 1 && !timer_started_) {
			timer_started_ = true;
			timer_start_ = std::chrono::steady_clock::now();
		}
		return;
	default:
		break;
	}
	// cores_ includes the JPEG core, so its register block is in range too. The block number is
	// the core's index and the remainder the offset within it.
	if (offset >= kCoreBlockBase && offset < core_base(int(cores_.size())))
		write_core_register(int((offset - kCoreBlockBase) / kCoreBlockBytes),
		                    (offset - kCoreBlockBase) % kCoreBlockBytes, value);
	else
		unknown_register("write", offset);
}

void EncoderDevice::write_core_register(int index, uint32_t offset, uint32_t value)
{
	Core &core = cores_[index];
	// On the JPEG core the low offsets are command words, so they are tested before the list-core
	// registers of the switch.
	if (core.jpeg && offset < kCoreJpegWordsEnd) {
		core.jpeg_words[offset / 4] = value;
		return;
	}
	switch (offset) {
	case kCoreListAddress:
		core.list_address = value;
		return;
	case kCoreStart:
		core.start = value;
		start_core(index, value);
		return;
	case kCoreReset:
		reset_core(index);
		return;
	case kCoreClock:
		core.clock = value;
		return;
	case kCoreClearWord:
		// Core 0 alone has this register; on another core the access falls through to the
		// unknown-register report.
		if (index == 0) {
			core.clear_word = value;
			return;
		}
		break;
	default:
		break;
	}
	unknown_register("write", core_base(index) + offset);
}

uint32_t EncoderDevice::read_register(uint32_t offset)
{
	switch (offset) {
	case kRegInUse:
		return in_use_;
	case kRegInterruptMask:
		return latches_.mask();
	case kRegTimer:
		return timer_value();
	case kRegGlobalSetup:
	case kRegAxiSetup:
	case kRegTimerControl:
		// A register not written yet reads as 0, as the map creates a zero entry for it.
		return stored_[offset];
	default:
		break;
	}
	uint32_t value = 0;
	if (offset >= kCoreBlockBase && offset < core_base(int(cores_.size())) &&
	    read_core_register(int((offset - kCoreBlockBase) / kCoreBlockBytes),
	                       (offset - kCoreBlockBase) % kCoreBlockBytes, value))
		return value;
	unknown_register("read", offset);
	return 0;
}

// Returns false when this core has no such register and leaves the reporting to the caller, so
// peek can share it without recording a violation.
bool EncoderDevice::read_core_register(int index, uint32_t offset, uint32_t &value) const
{
	const Core &core = cores_[index];
	if (core.jpeg && offset < kCoreJpegWordsEnd) {
		value = core.jpeg_words[offset / 4];
		return true;
	}
	switch (offset) {
	case kCoreListAddress:
		value = core.list_address;
		return true;
	case kCoreStart:
		value = core.start;
		return true;
	case kCoreClock:
		value = core.clock;
		return true;
	case kCoreRunning:
		value = core.running;
		return true;
	case kCoreClearWord:
		value = core.clear_word;
		return index == 0;
	case kCoreJpegStatus:
		value = core.jpeg_status;
		return core.jpeg;
	case kCoreJpegBytes:
		value = core.jpeg_bytes;
		return core.jpeg;
	case kCoreJpegFull:
		value = core.jpeg_full;
		return core.jpeg;
	default:
		return false;
	}
}

void EncoderDevice::start_core(int index, uint32_t value)
{
	Core &core = cores_[index];
	bool jpeg_start = value == kStartJpeg;
	bool second = value == kStartEnc2;
	// The value must fit the core: the JPEG start on the JPEG core, and a first or second step's
	// start on an encoder core.
	if ((value != kStartEnc1 && !second && !jpeg_start) || jpeg_start != core.jpeg) {
		violation_locked(
		        encoder_text("start %u on core %d of the wrong kind", value, index));
		return;
	}
	// Each step has its own running bit, so a second step may be started while the first still
	// runs, but the same step may not be started twice.
	uint32_t running = second ? kRunningEnc2 : kRunningEnc1;
	if (core.running & running) {
		violation_locked(encoder_text("start on core %d while it runs", index));
		return;
	}
	// Recorded, but the start goes ahead.
	if ((core.clock & 3) == 0)
		violation_locked(encoder_text("start on core %d with its clock off", index));
	// The job copies the list address, the JPEG words and the reset generation, so later register
	// writes do not alter a queued job. Its number is committed below only once the queue has
	// taken it.
	if (!core.queue.push_back({index, core.jpeg, second ? ZvpuStep::second : ZvpuStep::first,
	                           core.list_address, core.generation, jobs_started_ + 1,
	                           core.jpeg_words})) {
		violation_locked(encoder_text("start on core %d with both steps queued", index));
		return;
	}
	jobs_started_++;
	core.running |= running;
	wake_cores_ |= 1u << index;
	if (core.jpeg)
		add_event_locked("start jpeg core %d", index);
	else
		add_event_locked("start%s core %d list 0x%08x", second ? " second step" : "", index,
		                 core.list_address);
}

void EncoderDevice::reset_core(int index)
{
	Core &core = cores_[index];
	// A job already taken from the queue cannot be stopped; the new generation makes finish_job
	// discard its results and interrupts when it ends. Queued jobs and slice ends still to come
	// are dropped here, while ends already latched stay.
	core.generation++;
	core.queue.clear();
	core.latches_left = {};
	if (core.running) {
		core.running = 0;
		add_event_locked("abort core %d", index);
	}
}

uint32_t EncoderDevice::timer_value() const
{
	if (!timer_started_ || timer_stuck_)
		return 0;
	// Microseconds since the start, cut to 32 bits, so the count wraps after about 71 minutes.
	// Setting the low bit keeps it odd: 6 reads as 7, and a wrap to 0 reads as 1.
	auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
	        std::chrono::steady_clock::now() - timer_start_);
	// The counter runs from 1 on, so a reader waiting for it to leave 0 sees it started.
	return uint32_t(elapsed.count()) | 1;
}

void EncoderDevice::set_in_use(uint32_t value)
{
	std::lock_guard lock(mutex_);
	in_use_ = value;
}

void EncoderDevice::inject_interrupt(int32_t number)
{
	Locked locked(*this);
	injected_.push_back(number);
	add_event_locked("inject %d", number);
	refresh_signals_locked();
}

void EncoderDevice::stick_running(bool stuck)
{
	std::lock_guard lock(mutex_);
	// While set, a finished job keeps its running bit although its interrupts still arrive.
	// Unsetting it does not clear bits already left behind; a core reset does.
	running_stuck_ = stuck;
}

void EncoderDevice::override_status(const ZvpuStatusOverride &forced)
{
	std::lock_guard lock(mutex_);
	// Used up by the next job that runs, on whichever core; a second call before then replaces the
	// first.
	forced_status_ = forced;
}

void EncoderDevice::stick_timer(bool stuck)
{
	std::lock_guard lock(mutex_);
	timer_stuck_ = stuck;
}

// Runs one queued job to its end on the caller's thread, which is how jobs progress in manual
// timing. Returns false for a core that does not exist or has nothing queued.
bool EncoderDevice::step(int core)
{
	ZvpuJob job;
	{
		std::lock_guard lock(mutex_);
		if (core < 0 || core >= int(cores_.size()) || cores_[core].queue.empty())
			return false;
		job = cores_[core].queue.front();
		cores_[core].queue.pop_front();
	}
	// Outside the mutex, because both functions lock it themselves.
	finish_job(job, run_job(job));
	return true;
}

// Looks at a register without logging the read or recording a violation; an offset it does not
// know gives 0.
uint32_t EncoderDevice::peek(uint32_t offset) const
{
	std::lock_guard lock(mutex_);
	switch (offset) {
	case kRegInUse:
		return in_use_;
	case kRegInterruptMask:
		return latches_.mask();
	default:
		break;
	}
	if (auto stored = stored_.find(offset); stored != stored_.end())
		return stored->second;
	uint32_t value = 0;
	if (offset >= kCoreBlockBase && offset < core_base(int(cores_.size())))
		read_core_register(int((offset - kCoreBlockBase) / kCoreBlockBytes),
		                   (offset - kCoreBlockBase) % kCoreBlockBytes, value);
	return value;
}

std::vector<std::string> EncoderDevice::violations() const
{
	std::lock_guard lock(mutex_);
	return violations_;
}

std::vector<InterPredictions> EncoderDevice::predictions() const
{
	std::lock_guard lock(mutex_);
	return predictions_;
}

bool EncoderDevice::wait_for_log(
        const std::function<bool(const std::vector<std::string> &)> &predicate,
        std::chrono::milliseconds timeout)
{
	std::unique_lock lock(mutex_);
	// The predicate runs with the mutex held, so it must not call back into the device. With event
	// logging off the log stays empty, and a predicate that needs an entry waits out the whole
	// timeout.
	return log_changed_.wait_for(lock, timeout, [&] { return predicate(log_.texts()); });
}

bool EncoderDevice::wait_for_event(const std::string &event, std::chrono::milliseconds timeout)
{
	return wait_for_log(
	        [&](const std::vector<std::string> &texts) {
		        return std::find(texts.begin(), texts.end(), event) != texts.end();
	        },
	        timeout);
}

// A core's worker starts with its first job and stops with the last close: opening and closing
// the device, as every board's life does, makes and joins no thread.
bool EncoderDevice::start_workers_locked()
{
	// Manual timing has no threads; jobs stay queued until step() takes them.
	if (config_.timing == ZvpuConfig::Timing::manual)
		return true;
	try {
		for (size_t index = 0; index < cores_.size(); index++) {
			if (cores_[index].worker)
				continue;
			auto worker = std::make_unique<StoppableThread>();
			int core = int(index);
			if (worker->start(encoder_text("zvpu-core%d", core),
			                  [this, core](StoppableThread &self) {
				                  run_worker(core, self);
			                  }) != 0)
				return false;
			// Kept only once started. If a later core fails, the earlier workers remain in cores_
			// for the caller to take and stop.
			cores_[index].worker = std::move(worker);
		}
	} catch (const std::bad_alloc &) {
		return false;
	}
	return true;
}

// Stopped by the caller once the mutex is free: a worker may be waiting for it.
EncoderDevice::Workers EncoderDevice::take_workers_locked()
{
	Workers workers;
	// Moving leaves null pointers behind, so the next start_workers_locked makes new threads.
	// Entries for cores without a worker are null, which callers test for.
	for (size_t index = 0; index < cores_.size(); index++)
		workers[index] = std::move(cores_[index].worker);
	return workers;
}

void EncoderDevice::run_worker(int index, StoppableThread &self)
{
	// A plain condition variable on the device's mutex: a start wakes the worker with one
	// notification, and the stop request notifies it the same way.
	std::stop_callback wake_on_stop(self.stop_token(), [this, index] {
		// Without the lock, the stop could fall between the worker's test of its condition and its
		// sleep, and the notification would be lost.
		std::lock_guard lock(mutex_);
		cores_[index].queued.notify_one();
	});
	for (;;) {
		ZvpuJob job;
		{
			// The lock covers just the wait and the removal of the job; coding runs without it, so
			// registers stay accessible meanwhile.
			std::unique_lock lock(mutex_);
			cores_[index].queued.wait(lock, [&] {
				return self.stop_requested() || !cores_[index].queue.empty();
			});
			// Jobs queued before the stop still run, as they did before it.
			if (cores_[index].queue.empty())
				return;
			job = cores_[index].queue.front();
			cores_[index].queue.pop_front();
		}
		ZvpuJobResult result = run_job(job);
		// The work is done first and its end is held back for the paced time. If the sleep reports
		// a stop, the worker leaves without publishing the job.
		if (config_.timing == ZvpuConfig::Timing::paced &&
		    !self.sleep_for(pace(job, result.blocks)))
			return;
		finish_job(job, result);
	}
}

ZvpuJobResult EncoderDevice::run_job(const ZvpuJob &job)
{
	ZvpuStatusOverride forced;
	{
		std::lock_guard lock(mutex_);
		// Taken and reset in one section, so a forced status applies to exactly one job even when
		// several cores run at once.
		forced = forced_status_.value_or(ZvpuStatusOverride{});
		forced_status_.reset();
	}
	// True for mosaic work as well, because the mosaic path falls back on the pattern core for
	// some slices.
	bool pattern = config_.work != ZvpuConfig::Work::zero;
	ZvpuJobResult result;
	if (job.jpeg) {
		result.blocks = jpeg_picture_blocks(job);
		if (config_.work == ZvpuConfig::Work::mosaic)
			jpeg_core_.code(job, result);
		else if (pattern)
			pattern_core_.code_jpeg(job, result);
		// Applied after coding, so the forced count wins over whatever the core measured.
		if (forced.jpeg_bytes)
			result.jpeg_bytes = *forced.jpeg_bytes;
		return result;
	}
	// Zero work still walks the list and writes its status words, with zero bytes and statistics,
	// so drivers see a complete job.
	if (!pattern)
		return run_list(
		        bus_, job.list, forced,
		        [](const SliceWords &, int, ZvpuJobResult &) { return SliceOutput{}; },
		        job.step);
	// Two-step pictures hand their slices over in the pattern core's own format.
	bool mosaic = config_.work == ZvpuConfig::Work::mosaic;
	return run_list(
	        bus_, job.list, forced,
	        [&](const SliceWords &slice, int index, ZvpuJobResult &partial) {
		        if (mosaic && job.step == ZvpuStep::first && !slice.two_step())
			        return mosaic_core_.code_slice(job, slice, index, partial);
		        return pattern_core_.code_slice(job, slice, index, partial);
	        },
	        job.step);
}

void EncoderDevice::finish_job(const ZvpuJob &job, const ZvpuJobResult &result)
{
	Locked locked(*this);
	// Violations are reported even when a reset has since made the job stale, as the faulty list
	// was read all the same.
	for (const auto &problem : result.violations)
		violation_locked(encoder_text("core %d: %s", job.core, problem.c_str()));
	Core &core = cores_[job.core];
	// The core was reset after this job was queued: its results and interrupts must not show up in
	// the core's new life.
	if (core.generation != job.generation)
		return;
	if (job.jpeg) {
		core.jpeg_status = 0;
		core.jpeg_bytes = result.jpeg_bytes;
		core.jpeg_full = result.jpeg_full ? kJpegFullBit : 0;
		add_event_locked("job jpeg core %d bytes %u", job.core, result.jpeg_bytes);
	} else {
		if (job.step == ZvpuStep::first)
			predictions_.push_back(result.predictions);
		if (!result.implied.empty())
			add_event_locked("implied core " + std::to_string(job.core) + ": " +
			                 result.implied);
		add_event_locked("job%s core %d slices %d bytes %llu",
		                 job.step == ZvpuStep::second ? " second step" : "", job.core,
		                 result.slices, static_cast<unsigned long long>(result.bytes));
	}
	// The first end is latched just below, so the rest are counted here: 4 slices leave 3. The
	// maximum makes a job without slices still signal one end.
	core.latches_left[size_t(job.step)] =
	        interrupts_per_slice(job, result) ? std::max(result.slices, 1) - 1 : 0;
	latch_end_locked(job.core, job.step);
}

bool EncoderDevice::interrupts_per_slice(const ZvpuJob &job, const ZvpuJobResult &result) const
{
	switch (config_.slice_interrupts) {
	case ZvpuConfig::SliceInterrupts::infer:
		// Separate stream buffers are taken as the sign of a driver that collects each slice by
		// itself; a shared buffer gives one interrupt for the list.
		return !job.jpeg && result.buffer_per_slice;
	case ZvpuConfig::SliceInterrupts::per_slice:
		return !job.jpeg;
	case ZvpuConfig::SliceInterrupts::per_list:
		break;
	}
	return false;
}

// The end of a slice or a list of one step; the step runs until its last end is latched.
void EncoderDevice::latch_end_locked(int index, ZvpuStep step)
{
	bool second = step == ZvpuStep::second;
	// The running bit falls together with the last end, under one lock, so a handler woken by that
	// interrupt finds the step idle.
	if (cores_[index].latches_left[size_t(step)] == 0 && !running_stuck_)
		cores_[index].running &= ~(second ? kRunningEnc2 : kRunningEnc1);
	int number = end_interrupt(index, step);
	latches_.latch(number);
	add_event_locked("latch %d", number);
	refresh_signals_locked();
}

// Called whenever latches may have been collected.
void EncoderDevice::latch_next_slices_locked()
{
	for (int index = 0; index < int(cores_.size()); index++)
		for (ZvpuStep step : {ZvpuStep::first, ZvpuStep::second}) {
			int &left = cores_[index].latches_left[size_t(step)];
			// A latch holds one end at a time, so an end is released only once the previous one
			// has been collected. With 3 left, three collections bring out the rest one by one,
			// and none are merged.
			if (left == 0 || latches_.latched(end_interrupt(index, step)))
				continue;
			left--;
			latch_end_locked(index, step);
		}
}

void EncoderDevice::unknown_register(const char *access, uint32_t offset)
{
	violation_locked(encoder_text("unknown register %s 0x%04x", access, offset));
}

void EncoderDevice::violation_locked(std::string what)
{
	// Strict mode keeps violations for the test to examine; otherwise they appear in the log alone
	// and the device carries on.
	if (config_.strict) {
		add_event_locked("violation: " + what);
		violations_.push_back(std::move(what));
	} else {
		add_event_locked("ignored: " + what);
	}
}

void EncoderDevice::add_event_locked(const char *format, ...)
{
	// Formatting is most of an event's cost: none without a log.
	if (!config_.log_events)
		return;
	va_list args;
	va_start(args, format);
	std::string what = vtext(format, args);
	va_end(args);
	add_event_locked(std::move(what));
}

// Takes finished text, so a long implied-parameter string escapes the formatter's length limit,
// and percent signs in it are not read as conversions.
void EncoderDevice::add_event_locked(std::string what)
{
	// Tested here too, since callers with ready text do not pass through the formatting overload.
	if (!config_.log_events)
		return;
	log_.add(std::move(what));
	log_changed_.notify_all();
}

// Makes each descriptor readable exactly while an interrupt is deliverable or the descriptor is
// released. It must run after each change to the injected queue, the latches, the mask or a
// release, or pollers would see a stale state.
void EncoderDevice::refresh_signals_locked()
{
	bool pending = !injected_.empty() || latches_.any_enabled();
	for (auto &[fd, descriptor] : descriptors_) {
		bool want = pending || descriptor.released;
		// Acting on changes alone keeps the eventfd's counter at 0 or 1, so one read is enough to
		// take the signal back.
		if (want == descriptor.signalled)
			continue;
		eventfd_t value = 1;
		if (want)
			eventfd_write(fd, value);
		else
			eventfd_read(fd, &value);
		descriptor.signalled = want;
	}
	// Set even when no descriptor changed: another interrupt may have joined one already pending,
	// and a second waiting thread can take it.
	wake_interrupts_ = true;
}

} // namespace plat::sim

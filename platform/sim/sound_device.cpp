#include "platform/sim/sound_device.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/eventfd.h>

namespace plat::sim {

namespace {

using namespace std::chrono_literals;

// A gap shorter than this between the buffer running dry and the next write is timing noise of
// the simulation, not an audible dropout.
constexpr auto kUnderrunTolerance = 1ms;

const char *request_name(unsigned long request)
{
	using namespace sound;
	switch (request) {
	case SNDCTL_DSP_SPEED:
		return "rate";
	case SNDCTL_DSP_CHANNELS:
		return "channels";
	case SNDCTL_DSP_SETFMT:
		return "format";
	case SNDCTL_EXT_ENABLE_STREAM:
		return "enable";
	case SNDCTL_EXT_DISABLE_STREAM:
		return "disable";
	case SNDCTL_EXT_FLUSH_STREAM:
		return "flush";
	case SNDCTL_EXT_SYNC_STREAM:
		return "sync";
	case SNDCTL_EXT_SET_PLAY_GAIN:
		return "gain";
	case SNDCTL_EXT_PCM_WRITE:
		return "write";
	default:
		return nullptr;
	}
}

std::string text(const char *format, ...) __attribute__((format(printf, 1, 2)));

// One event's text.
std::string text(const char *format, ...)
{
	char buffer[128];
	va_list args;
	va_start(args, format);
	std::vsnprintf(buffer, sizeof buffer, format, args);
	va_end(args);
	return buffer;
}

void put_le(std::ofstream &out, uint32_t value, int bytes)
{
	for (int i = 0; i < bytes; i++)
		out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

} // namespace

SoundDevice::SoundDevice() : last_advance_(created_), empty_since_(created_), play_end_(created_) {}

SoundDevice::~SoundDevice() = default;

int SoundDevice::open(int)
{
	std::lock_guard lock(mutex_);
	if (open_error_) {
		record(text("open failed %d", open_error_));
		errno = open_error_;
		return -1;
	}
	int fd = eventfd(0, EFD_CLOEXEC);
	if (fd < 0)
		return -1;
	open_count_++;
	record("open");
	return fd;
}

void SoundDevice::close(int fd)
{
	{
		std::lock_guard lock(mutex_);
		drop_pending("close");
		enabled_ = false;
		open_count_--;
		generation_++;
		record("close");
		write_run_files();
	}
	changed_.notify_all();
	SimDevice::close(fd);
}

int SoundDevice::ioctl(int, unsigned long request, uintptr_t arg)
{
	Lock lock(mutex_);
	const char *name = request_name(request);
	if (!name) {
		errno = ENOTTY;
		return -1;
	}
	bool by_pointer =
	        request == sound::SNDCTL_DSP_SPEED || request == sound::SNDCTL_DSP_CHANNELS ||
	        request == sound::SNDCTL_DSP_SETFMT || request == sound::SNDCTL_EXT_SET_PLAY_GAIN ||
	        request == sound::SNDCTL_EXT_PCM_WRITE;
	if (by_pointer && arg == 0) {
		errno = EFAULT;
		return -1;
	}
	auto value_of = [arg] { return *reinterpret_cast<int *>(arg); };
	long value = static_cast<long>(arg);
	if (request == sound::SNDCTL_EXT_PCM_WRITE)
		value = reinterpret_cast<sound::PcmWrite *>(arg)->count;
	else if (by_pointer)
		value = value_of();
	std::string described = text("%s %ld", name, value);

	if (auto it = request_errors_.find(request); it != request_errors_.end()) {
		record(text("%s failed %d", described.c_str(), it->second));
		errno = it->second;
		return -1;
	}

	switch (request) {
	case sound::SNDCTL_DSP_SPEED:
		if (value_of() <= 0)
			break;
		advance(Clock::now());
		rate_ = value_of();
		record(described);
		return 0;
	case sound::SNDCTL_DSP_CHANNELS:
		advance(Clock::now());
		channels_ = std::clamp(value_of(), 1, 2);
		*reinterpret_cast<int *>(arg) = channels_;
		record(described);
		return 0;
	case sound::SNDCTL_DSP_SETFMT:
		*reinterpret_cast<int *>(arg) = sound::kFormatS16Le;
		record(described);
		return 0;
	case sound::SNDCTL_EXT_ENABLE_STREAM:
		enabled_ = true;
		record(described);
		return 0;
	case sound::SNDCTL_EXT_DISABLE_STREAM:
		record(described);
		drop_pending("disable");
		enabled_ = false;
		generation_++;
		changed_.notify_all();
		return 0;
	case sound::SNDCTL_EXT_FLUSH_STREAM:
		record(described);
		drop_pending("flush");
		changed_.notify_all();
		return 0;
	case sound::SNDCTL_EXT_SYNC_STREAM:
		record(described);
		return handle_sync(lock);
	case sound::SNDCTL_EXT_SET_PLAY_GAIN:
		if (value_of() < 0 || value_of() > 31)
			break;
		gain_ = value_of();
		record(described);
		return 0;
	case sound::SNDCTL_EXT_PCM_WRITE:
		return handle_pcm_write(lock, reinterpret_cast<sound::PcmWrite *>(arg));
	}
	record(text("%s failed %d", described.c_str(), EINVAL));
	errno = EINVAL;
	return -1;
}

int SoundDevice::handle_pcm_write(Lock &lock, sound::PcmWrite *request)
{
	int32_t requested = request->count;
	WriteFault fault;
	bool faulty = write_fault_times_ != 0;
	if (faulty) {
		fault = write_fault_;
		if (write_fault_times_ > 0)
			write_fault_times_--;
	}
	uint64_t generation = generation_;
	auto interrupted = [&] { return generation_ != generation; };

	if (fault.delay.count() > 0)
		changed_.wait_for(lock, fault.delay, interrupted);

	size_t want = requested > 0 ? static_cast<size_t>(requested) : 0;
	if (faulty)
		want = std::min(want, fault.taken > 0 ? static_cast<size_t>(fault.taken) : 0);
	if (!enabled_ || interrupted()) {
		record(text("write %d refused", requested));
		request->count = 0;
		errno = EIO;
		return -1;
	}

	size_t needed = std::min(want, capacity());
	for (;;) {
		advance(Clock::now());
		if (interrupted()) {
			request->count = 0;
			errno = EIO;
			return -1;
		}
		if (capacity() - std::min(capacity(), pending_.size()) >= needed)
			break;
		changed_.wait_until(lock, room_time(needed));
	}

	size_t room = capacity() - std::min(capacity(), pending_.size());
	size_t taken = std::min(want, room);
	auto now = Clock::now();
	if (taken > 0) {
		if (streaming_ && pending_.empty() && now - empty_since_ > kUnderrunTolerance) {
			underruns_++;
			record("underrun");
		}
		if (pending_.empty()) {
			last_advance_ = now;
			fraction_ = 0.0;
		}
		auto *bytes = static_cast<const uint8_t *>(request->data);
		pending_.insert(pending_.end(), bytes, bytes + taken);
		streaming_ = true;
		changed_.notify_all();
		play_end_ =
		        now + std::chrono::duration_cast<Clock::duration>(
		                      std::chrono::duration<double>(pending_.size() / byte_rate()));
	}
	request->count = faulty && fault.taken <= 0 ? fault.taken : static_cast<int32_t>(taken);
	record(text("write %d took %d", requested, request->count));
	if (faulty && fault.error) {
		errno = fault.error;
		return -1;
	}
	return 0;
}

int SoundDevice::handle_sync(Lock &lock)
{
	uint64_t generation = generation_;
	for (;;) {
		advance(Clock::now());
		if (pending_.empty())
			break;
		if (generation_ != generation) {
			errno = EIO;
			return -1;
		}
		changed_.wait_until(lock, drain_time(pending_.size()));
	}
	streaming_ = false;
	return 0;
}

void SoundDevice::drop_pending(const char *why)
{
	advance(Clock::now());
	if (!pending_.empty())
		record(text("%s dropped %zu", why, pending_.size()));
	dropped_ += pending_.size();
	pending_.clear();
	streaming_ = false;
}

void SoundDevice::advance(Clock::time_point now)
{
	if (pending_.empty()) {
		last_advance_ = now;
		return;
	}
	double elapsed = std::chrono::duration<double>(now - last_advance_).count();
	if (elapsed <= 0)
		return;
	double playable = elapsed * byte_rate() + fraction_;
	size_t count = static_cast<size_t>(std::floor(playable));
	if (count >= pending_.size()) {
		double spare = (playable - static_cast<double>(pending_.size())) / byte_rate();
		empty_since_ = now - std::chrono::duration_cast<Clock::duration>(
		                             std::chrono::duration<double>(spare));
		count = pending_.size();
		fraction_ = 0.0;
	} else {
		// Samples leave the buffer whole.
		count = count / frame_bytes() * frame_bytes();
		fraction_ = playable - static_cast<double>(count);
	}
	played_.insert(played_.end(), pending_.begin(),
	               pending_.begin() + static_cast<long>(count));
	pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(count));
	last_advance_ = now;
}

double SoundDevice::byte_rate() const
{
	return static_cast<double>(rate_) * channels_ * 2 * time_scale_;
}

size_t SoundDevice::frame_bytes() const
{
	return static_cast<size_t>(channels_) * 2;
}

size_t SoundDevice::capacity() const
{
	size_t frame = frame_bytes();
	size_t bytes = static_cast<size_t>(rate_) * channels_ * 2 * buffer_ms_ / 1000;
	return std::max(frame, bytes / frame * frame);
}

SoundDevice::Clock::time_point SoundDevice::drain_time(size_t count) const
{
	double seconds = (static_cast<double>(count + frame_bytes()) - fraction_) / byte_rate();
	return last_advance_ +
	       std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

SoundDevice::Clock::time_point SoundDevice::room_time(size_t needed) const
{
	size_t room = capacity() - std::min(capacity(), pending_.size());
	return drain_time(needed > room ? needed - room : 0);
}

void SoundDevice::record(const std::string &what)
{
	log_.add(what);
}

// For whole-program runs: the played bytes as a WAV file and the event log as text, at the paths
// named by ZERCAM_SIM_DSP_WAV and ZERCAM_SIM_DSP_LOG.
void SoundDevice::write_run_files() const
{
	if (const char *path = std::getenv("ZERCAM_SIM_DSP_WAV"); path && *path) {
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		uint32_t data = static_cast<uint32_t>(played_.size());
		uint32_t block = static_cast<uint32_t>(channels_) * 2;
		out.write("RIFF", 4);
		put_le(out, 36 + data, 4);
		out.write("WAVEfmt ", 8);
		put_le(out, 16, 4);
		put_le(out, 1, 2);
		put_le(out, static_cast<uint32_t>(channels_), 2);
		put_le(out, static_cast<uint32_t>(rate_), 4);
		put_le(out, static_cast<uint32_t>(rate_) * block, 4);
		put_le(out, block, 2);
		put_le(out, 16, 2);
		out.write("data", 4);
		put_le(out, data, 4);
		out.write(reinterpret_cast<const char *>(played_.data()),
		          static_cast<std::streamsize>(played_.size()));
	}
	if (const char *path = std::getenv("ZERCAM_SIM_DSP_LOG"); path && *path) {
		std::ofstream out(path, std::ios::trunc);
		for (const auto &event : log_.events()) {
			char stamp[32];
			std::snprintf(stamp, sizeof stamp, "%.6f ",
			              std::chrono::duration<double>(event.when - created_).count());
			out << stamp << event.what << '\n';
		}
	}
}

void SoundDevice::set_buffer_ms(int ms)
{
	std::lock_guard lock(mutex_);
	advance(Clock::now());
	buffer_ms_ = std::max(1, ms);
	changed_.notify_all();
}

void SoundDevice::set_time_scale(double scale)
{
	{
		std::lock_guard lock(mutex_);
		advance(Clock::now());
		time_scale_ = scale > 0 ? scale : 1.0;
	}
	changed_.notify_all();
}

void SoundDevice::fail_open(int err)
{
	std::lock_guard lock(mutex_);
	open_error_ = err;
}

void SoundDevice::fail_request(unsigned long request, int err)
{
	std::lock_guard lock(mutex_);
	if (err)
		request_errors_[request] = err;
	else
		request_errors_.erase(request);
}

void SoundDevice::inject_write_fault(const WriteFault &fault, int times)
{
	{
		std::lock_guard lock(mutex_);
		write_fault_ = fault;
		write_fault_times_ = times;
	}
	changed_.notify_all();
}

std::vector<uint8_t> SoundDevice::played()
{
	std::lock_guard lock(mutex_);
	advance(Clock::now());
	return played_;
}

size_t SoundDevice::played_size()
{
	std::lock_guard lock(mutex_);
	advance(Clock::now());
	return played_.size();
}

bool SoundDevice::wait_played(size_t bytes, std::chrono::milliseconds timeout)
{
	auto deadline = Clock::now() + timeout;
	Lock lock(mutex_);
	for (;;) {
		auto now = Clock::now();
		advance(now);
		if (played_.size() >= bytes)
			return true;
		if (now >= deadline)
			return false;
		auto next =
		        pending_.empty()
		                ? deadline
		                : std::min(deadline, drain_time(std::min(pending_.size(),
		                                                         bytes - played_.size())));
		changed_.wait_until(lock, std::max(next, now + 1ms));
	}
}

size_t SoundDevice::dropped_bytes() const
{
	std::lock_guard lock(mutex_);
	return dropped_;
}

int SoundDevice::underruns() const
{
	std::lock_guard lock(mutex_);
	return underruns_;
}

SoundDevice::Clock::time_point SoundDevice::play_end() const
{
	std::lock_guard lock(mutex_);
	return play_end_;
}

int SoundDevice::rate() const
{
	std::lock_guard lock(mutex_);
	return rate_;
}

int SoundDevice::channels() const
{
	std::lock_guard lock(mutex_);
	return channels_;
}

int SoundDevice::gain() const
{
	std::lock_guard lock(mutex_);
	return gain_;
}

bool SoundDevice::stream_enabled() const
{
	std::lock_guard lock(mutex_);
	return enabled_;
}

} // namespace plat::sim

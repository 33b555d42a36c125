/*
 * Plays sound without hardware: writes append bytes to pending_, and advance() moves them to
 * played_ by elapsed time and byte rate. No thread does the playing; requests and read-back calls
 * bring the buffer up to date when they run, and must do so before changing anything the byte rate
 * depends on. mutex_ guards the stream's state, and changed_ wakes blocked writes, syncs and test
 * waits, which then examine that state afresh. A write is refused until an enable request has been
 * made.
 */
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

// The rates the driver plays.
bool supported_rate(int rate)
{
	for (int supported : {8000, 16000, 32000, 44100, 48000})
		if (rate == supported)
			return true;
	return false;
}

// A null result makes ioctl() fail with ENOTTY, so a new request needs a name here as well as a
// case there.
const char *sound_request_name(unsigned long request)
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
	// Longer texts are cut to 127 characters and the terminating null.
	char buffer[128];
	va_list args;
	va_start(args, format);
	std::vsnprintf(buffer, sizeof buffer, format, args);
	va_end(args);
	return buffer;
}

// Writes the low BYTES bytes of VALUE, least significant first, as WAV fields require: 16000
// (0x3E80) in 4 bytes becomes 80 3E 00 00.
void put_le(std::ofstream &out, uint32_t value, int bytes)
{
	for (int i = 0; i < bytes; i++)
		out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

} // namespace

// created_ is declared before the three members set from it, so it already holds its time when
// they are initialised.
SoundDevice::SoundDevice() : last_advance_(created_), empty_since_(created_), play_end_(created_) {}

SoundDevice::~SoundDevice() = default;

int SoundDevice::open(int)
{
	std::lock_guard lock(mutex_);
	int error = faults_.check(DeviceFaults::Call::open);
	// One stream at a time, as the driver allows.
	if (!error && open_count_ > 0)
		error = EBUSY;
	if (error) {
		record(text("open failed %d", error));
		errno = error;
		return -1;
	}
	// The eventfd only supplies a real, unique descriptor; no sound passes through it.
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
		// Comes after the drop and the close event, so that both files show the finished stream.
		write_run_files();
	}
	changed_.notify_all();
	SimDevice::close(fd);
}

int SoundDevice::ioctl(int, unsigned long request, uintptr_t arg)
{
	Lock lock(mutex_);
	const char *name = sound_request_name(request);
	if (!name) {
		errno = ENOTTY;
		return -1;
	}
	// Only these requests pass a pointer in ARG; for the others it must not be dereferenced.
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
	// Built before the switch writes an answer through ARG, so the log shows what was asked: a
	// request for 6 channels logs "channels 6" although the caller gets 2 back.
	std::string described = text("%s %ld", name, value);

	// Checked ahead of the switch, so a request made to fail leaves the stream unchanged.
	if (int error = faults_.check_request(request)) {
		record(text("%s failed %d", described.c_str(), error));
		errno = error;
		return -1;
	}

	switch (request) {
	case sound::SNDCTL_DSP_SPEED:
		if (!supported_rate(value_of()))
			break;
		// Time already elapsed must be charged at the old rate: 10 ms at 8000 Hz mono is 160
		// bytes, but would count as 320 once rate_ were 16000.
		advance(now_locked());
		rate_ = value_of();
		*reinterpret_cast<int *>(arg) = rate_;
		record(described);
		return 0;
	case sound::SNDCTL_DSP_CHANNELS:
		advance(now_locked());
		channels_ = std::clamp(value_of(), 1, 2);
		*reinterpret_cast<int *>(arg) = channels_;
		record(described);
		return 0;
	// Whatever format is asked for, the answer is 16-bit little-endian, so the caller has to read
	// the value back.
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
	// A flush leaves generation_ alone, unlike a disable: a write waiting for room carries on and
	// fills the emptied buffer.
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
	// Reached by break, for an unsupported rate or a gain outside 0 to 31.
	record(text("%s failed %d", described.c_str(), EINVAL));
	errno = EINVAL;
	return -1;
}

// Validates the request, applies injected faults and the hold, then lets take() queue the bytes.
// The waits release the mutex, so the stream's state must be checked again after them.
int SoundDevice::handle_pcm_write(Lock &lock, sound::PcmWrite *request)
{
	int32_t requested = request->count;
	if (requested < 0 || (requested > 0 && !request->data)) {
		int error = requested < 0 ? EINVAL : EFAULT;
		record(text("write %d failed %d", requested, error));
		errno = error;
		return -1;
	}
	if (int error = faults_.check(DeviceFaults::Call::write)) {
		record(text("write %d failed %d", requested, error));
		request->count = 0;
		errno = error;
		return -1;
	}
	auto partial = faults_.next_partial_write();
	// Remembered before the first wait. After a disable and a new enable, enabled_ would be true
	// again, and only this number would show that the write's own stream has ended.
	uint64_t generation = generation_;
	auto interrupted = [&] { return generation_ != generation; };

	if (partial && partial->stall.count() > 0)
		changed_.wait_for(lock, partial->stall, interrupted);
	if (hold_writes_) {
		record(text("write %d held", requested));
		writes_waiting_++;
		waiting_at_move_ = clock_moves_;
		changed_.notify_all();
		changed_.wait(lock, [&] { return !hold_writes_ || interrupted(); });
		writes_waiting_--;
	}

	// Both caps apply, the smaller one winning. A partial fault with a count of zero or less
	// offers take() nothing, and that count itself is reported below.
	size_t want = faults_.write_allowance(static_cast<size_t>(requested));
	if (partial)
		want = std::min(want, partial->taken > 0 ? static_cast<size_t>(partial->taken) : 0);
	if (!enabled_ || interrupted()) {
		record(text("write %d refused", requested));
		request->count = 0;
		errno = EIO;
		return -1;
	}
	size_t taken = take(lock, static_cast<const uint8_t *>(request->data), want, generation);
	// With something to take, take() returns 0 only when the stream ended first. If some bytes
	// went in before that, the write reports the short count instead.
	if (taken == 0 && want > 0) {
		record(text("write %d refused", requested));
		request->count = 0;
		errno = EIO;
		return -1;
	}
	request->count =
	        partial && partial->taken <= 0 ? partial->taken : static_cast<int32_t>(taken);
	record(text("write %d took %d", requested, request->count));
	// The error does not undo the bytes accepted: they stay queued, and count tells how many.
	if (partial && partial->error) {
		errno = partial->error;
		return -1;
	}
	return 0;
}

// Each pass plays out what is due, then appends what fits or waits. At 8000 Hz mono the 80 ms
// buffer holds 1280 bytes, so a 2000-byte write into an empty one queues 1280 at once and waits
// for room for the other 720.
size_t SoundDevice::take(Lock &lock, const uint8_t *bytes, size_t count, uint64_t generation)
{
	size_t taken = 0;
	while (taken < count) {
		auto now = now_locked();
		advance(now);
		if (generation_ != generation)
			break;
		// min() keeps the unsigned subtraction from wrapping when the buffer has been made smaller
		// than its present contents.
		size_t room = capacity() - std::min(capacity(), pending_.size());
		size_t piece = std::min(count - taken, room);
		if (piece > 0) {
			// A stream's first write finds streaming_ false, so the silence before it is no
			// underrun.
			if (streaming_ && pending_.empty() &&
			    now - empty_since_ > kUnderrunTolerance) {
				underruns_++;
				record("underrun");
			}
			if (pending_.empty()) {
				last_advance_ = now;
				fraction_ = 0.0;
			}
			pending_.insert(pending_.end(), bytes + taken, bytes + taken + piece);
			taken += piece;
			received_ += piece;
			streaming_ = true;
			// Pending bytes play back to back, so the last one ends after their total length: 1280
			// bytes at 16000 bytes per second take 80 ms.
			play_end_ = now + std::chrono::duration_cast<Clock::duration>(
			                          std::chrono::duration<double>(pending_.size() /
			                                                        byte_rate()));
			changed_.notify_all();
			continue;
		}
		// Full: the rest waits until it fits, or as much of it as the buffer holds.
		writes_waiting_++;
		// Renewed on every pass, which shows a test that this write has seen the latest clock move
		// and still lacks room.
		waiting_at_move_ = clock_moves_;
		changed_.notify_all();
		wait_until(lock, room_time(std::min(count - taken, capacity())));
		writes_waiting_--;
	}
	return taken;
}

// Any notification or a spurious wake-up ends the wait early, so callers loop and check their
// condition again.
void SoundDevice::wait_until(Lock &lock, Clock::time_point deadline)
{
	// On the virtual clock only a change (the clock moved, a request) can make room.
	if (virtual_clock_)
		changed_.wait(lock);
	else
		changed_.wait_until(lock, deadline);
}

SoundDevice::Clock::time_point SoundDevice::now_locked() const
{
	return virtual_clock_ ? virtual_now_ : Clock::now();
}

int SoundDevice::handle_sync(Lock &lock)
{
	uint64_t generation = generation_;
	for (;;) {
		advance(now_locked());
		if (pending_.empty())
			break;
		if (generation_ != generation) {
			errno = EIO;
			return -1;
		}
		wait_until(lock, drain_time(pending_.size()));
	}
	// Silence after a completed sync is intended, so the next write must not count it as an
	// underrun.
	streaming_ = false;
	return 0;
}

// Advancing first credits bytes already due as played; only the remainder counts as dropped.
void SoundDevice::drop_pending(const char *why)
{
	advance(now_locked());
	if (!pending_.empty())
		record(text("%s dropped %zu", why, pending_.size()));
	dropped_ += pending_.size();
	pending_.clear();
	streaming_ = false;
}

// Turns the time since last_advance_ into bytes and moves that many from the front of pending_ to
// played_. Callers hold the mutex.
void SoundDevice::advance(Clock::time_point now)
{
	// Idle time must not accumulate, or the next bytes queued would seem to have been playing
	// since the buffer ran dry.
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
		// Dates the moment the buffer emptied, which may be well before this call. With 160 bytes
		// pending at 16000 bytes per second, a call after 15 ms could play 240, so the buffer ran
		// dry 5 ms ago.
		double spare = (playable - static_cast<double>(pending_.size())) / byte_rate();
		empty_since_ = now - std::chrono::duration_cast<Clock::duration>(
		                             std::chrono::duration<double>(spare));
		count = pending_.size();
		fraction_ = 0.0;
	} else {
		// Samples leave the buffer whole.
		count = count / frame_bytes() * frame_bytes();
		// Carries the unplayed part of a frame to the next call, so frequent calls lose no time.
		// At 16000 bytes per second and 2-byte frames, 0.1 ms gives 1.6 bytes: none leave and 1.6
		// is kept. Another 0.1 ms makes 3.2: 2 leave and 1.2 is kept.
		fraction_ = playable - static_cast<double>(count);
	}
	played_.insert(played_.end(), pending_.begin(),
	               pending_.begin() + static_cast<long>(count));
	pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(count));
	last_advance_ = now;
}

// Bytes leaving per second of the device's clock, at two bytes a sample: 8000 Hz mono gives 16000,
// or 160000 at a time scale of 10.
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
	// Rounds down to whole frames, but never below one, so a write can always progress. At 44100
	// Hz stereo, 5 ms is 882 bytes, which becomes 880.
	return std::max(frame, bytes / frame * frame);
}

SoundDevice::Clock::time_point SoundDevice::drain_time(size_t count) const
{
	// One extra frame makes sure that a waiter wakes after the bytes have left, not just before
	// through rounding. For 160 bytes at 16000 bytes per second in 2-byte frames, that is 162
	// bytes or 10.125 ms.
	double seconds = (static_cast<double>(count + frame_bytes()) - fraction_) / byte_rate();
	return last_advance_ +
	       std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

SoundDevice::Clock::time_point SoundDevice::room_time(size_t needed) const
{
	// Only the shortfall has to drain: needing 720 bytes with 200 free means waiting for 520.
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
	// played_ is never cleared, so each close rewrites the file with everything played so far. An
	// unset or empty variable means no file.
	if (const char *path = std::getenv("ZERCAM_SIM_DSP_WAV"); path && *path) {
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		uint32_t data = static_cast<uint32_t>(played_.size());
		uint32_t block = static_cast<uint32_t>(channels_) * 2;
		out.write("RIFF", 4);
		// The RIFF size leaves out its own first 8 bytes, so a 44-byte header counts as 36.
		put_le(out, 36 + data, 4);
		out.write("WAVEfmt ", 8);
		// The format chunk: 16 bytes long, type 1 for PCM, channels, rate, bytes per second, bytes
		// per frame and bits per sample. At 8000 Hz mono the two derived values are 16000 and 2.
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
	advance(now_locked());
	// Bytes already queued stay even if they now exceed the capacity; writes then find no room
	// until enough has played.
	buffer_ms_ = std::max(1, ms);
	changed_.notify_all();
}

void SoundDevice::set_time_scale(double scale)
{
	{
		std::lock_guard lock(mutex_);
		advance(now_locked());
		// A scale of zero or less would stop or reverse playback and break the divisions by
		// byte_rate().
		time_scale_ = scale > 0 ? scale : 1.0;
	}
	changed_.notify_all();
}

void SoundDevice::use_virtual_clock()
{
	std::lock_guard lock(mutex_);
	advance(now_locked());
	// The virtual clock starts at the present real time, so that stored times such as
	// last_advance_ remain comparable with it.
	virtual_now_ = now_locked();
	virtual_clock_ = true;
}

// Needs use_virtual_clock() first, which gives virtual_now_ its starting point.
void SoundDevice::advance_clock(std::chrono::nanoseconds by)
{
	{
		std::lock_guard lock(mutex_);
		virtual_now_ += std::chrono::duration_cast<Clock::duration>(by);
		clock_moves_++;
		advance(virtual_now_);
	}
	changed_.notify_all();
}

void SoundDevice::hold_writes(bool hold)
{
	{
		std::lock_guard lock(mutex_);
		hold_writes_ = hold;
	}
	changed_.notify_all();
}

bool SoundDevice::wait_write_waiting(std::chrono::milliseconds timeout, size_t bytes)
{
	Lock lock(mutex_);
	// A write counts once it has looked at the clock as it stands now.
	return changed_.wait_for(lock, timeout, [&] {
		// After advance_clock() a blocked write still counts in writes_waiting_ although it may
		// now have room. The two move counts differ until it has run again, so a test does not
		// mistake the old wait for a new one.
		return (writes_waiting_ > 0 && waiting_at_move_ == clock_moves_) ||
		       received_ >= bytes;
	});
}

std::vector<uint8_t> SoundDevice::played()
{
	std::lock_guard lock(mutex_);
	// Without this, bytes that fell due since the last request would be missing.
	advance(now_locked());
	return played_;
}

size_t SoundDevice::played_size()
{
	std::lock_guard lock(mutex_);
	advance(now_locked());
	return played_.size();
}

bool SoundDevice::wait_played(size_t bytes, std::chrono::milliseconds timeout)
{
	// The time-out runs in real time even when the device is on its virtual clock.
	auto deadline = Clock::now() + timeout;
	Lock lock(mutex_);
	for (;;) {
		advance(now_locked());
		if (played_.size() >= bytes)
			return true;
		auto real_now = Clock::now();
		if (real_now >= deadline)
			return false;
		auto next = deadline;
		// In real time, wakes when the missing bytes should have played, or the pending ones if
		// fewer. On the virtual clock, advance_clock() does the waking.
		if (!virtual_clock_ && !pending_.empty())
			next = std::min(deadline, drain_time(std::min(pending_.size(),
			                                              bytes - played_.size())));
		// At least 1 ms ahead, so that a drain time already past cannot make the loop spin.
		changed_.wait_until(lock, std::max(next, real_now + 1ms));
	}
}

size_t SoundDevice::received() const
{
	std::lock_guard lock(mutex_);
	return received_;
}

// Bytes that a flush, disable or close removed before they could play.
size_t SoundDevice::dropped_bytes() const
{
	std::lock_guard lock(mutex_);
	return dropped_;
}

// take() does the counting when a write finds the buffer dry, so a stream that runs dry and gets
// no further write adds none.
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

SoundDevice::Clock::time_point SoundDevice::now() const
{
	std::lock_guard lock(mutex_);
	return now_locked();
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

// Kept for read-back only; the played bytes are not scaled by it.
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

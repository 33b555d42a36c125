#include "platform/sim/video_soc.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/fixed_path.h"
#include "platform/sim/phys_memory.h"

namespace plat::sim {

namespace {

using namespace std::chrono_literals;
using namespace plat::video;

// A ready-count request gives up after this, so a caller's stop flag is seen between waits.
constexpr auto kReadyWait = 100ms;

int64_t raw_now_ns()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC_RAW, &now);
	return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

AeZone zone_means(const uint8_t *luma, int width, int height)
{
	AeZone zone{};
	for (int j = 0; j < kAeZones; j++) {
		int y0 = j * height / kAeZones, y1 = (j + 1) * height / kAeZones;
		for (int i = 0; i < kAeZones; i++) {
			int x0 = i * width / kAeZones, x1 = (i + 1) * width / kAeZones;
			uint64_t sum = 0;
			for (int y = y0; y < y1; y++)
				for (int x = x0; x < x1; x++)
					sum += luma[size_t(y) * size_t(width) + size_t(x)];
			uint64_t count = uint64_t(x1 - x0) * uint64_t(y1 - y0);
			zone.luma_mean[j][i] = count ? static_cast<uint32_t>(sum / count) : 0;
		}
	}
	return zone;
}

} // namespace

// A shared mapping of a window of the simulated physical memory, this device's own view of it.
struct VideoSoc::Mapping {
	std::string path;
	uint64_t base = 0;
	uint64_t size = 0;
	uint8_t *data = nullptr;

	static std::shared_ptr<Mapping> open(uint64_t base, uint64_t size)
	{
		uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
		uint64_t start = base & ~(page - 1);
		int fd = open_phys_memory();
		if (fd < 0)
			return nullptr;
		void *data = mmap(nullptr, size + (base - start), PROT_READ | PROT_WRITE,
		                  MAP_SHARED, fd, static_cast<off_t>(start));
		::close(fd);
		if (data == MAP_FAILED)
			return nullptr;
		auto mapping = std::make_shared<Mapping>();
		mapping->path = phys_memory_path();
		mapping->base = start;
		mapping->size = size + (base - start);
		mapping->data = static_cast<uint8_t *>(data);
		return mapping;
	}
	~Mapping()
	{
		if (data)
			munmap(data, size);
	}
	bool covers(uint64_t addr, uint64_t count) const
	{
		return path == phys_memory_path() && addr >= base && addr + count <= base + size;
	}
};

VideoSoc::VideoSoc(const Config &config)
        : clock_mode_(config.clock), sensor_width_(config.sensor_width),
          sensor_height_(config.sensor_height),
          sensor_(config.sensor_width, config.sensor_height), channels_{CaptureChannel(0),
                                                                        CaptureChannel(1),
                                                                        CaptureChannel(2)},
          picture_(sensor_.picture_bytes())
{}

VideoSoc::~VideoSoc()
{
	producer_.stop();
}

SensorInfo VideoSoc::sensor_info() const
{
	return {sensor_width_, sensor_height_, bypassed_locked()};
}

bool VideoSoc::bypassed_locked() const
{
	return links_created_ && links_config_ == kLinksIspBypass;
}

bool VideoSoc::capturing() const
{
	return !gate_ || (sensor_streaming_ && links_created_ && links_enabled_);
}

bool VideoSoc::any_streaming() const
{
	return std::any_of(channels_.begin(), channels_.end(),
	                   [](const CaptureChannel &channel) { return channel.streaming(); });
}

SensorLook VideoSoc::look_locked(uint32_t seq) const
{
	return SensorLook{seq, hflip_, vflip_, night_};
}

SensorLook VideoSoc::look(uint32_t seq) const
{
	std::lock_guard lock(mutex_);
	return look_locked(seq);
}

// ---- the clock

int VideoSoc::step(int frames)
{
	if (clock_mode_ != ClockMode::stepped)
		return -1;
	std::lock_guard produce(produce_mutex_);
	Lock lock(mutex_);
	if (partial_)
		continue_partial(lock, partial_->height);
	int made = 0;
	for (int i = 0; i < frames && any_streaming(); i++)
		made += tick_locked(lock, std::nullopt) ? 1 : 0;
	lock.unlock();
	wake_all();
	return made;
}

int VideoSoc::step_rows(int rows)
{
	if (clock_mode_ != ClockMode::stepped)
		return -1;
	std::lock_guard produce(produce_mutex_);
	Lock lock(mutex_);
	if (!partial_) {
		if (!any_streaming() || !low_latency_[0] || !channels_[0].streaming())
			return -1;
		tick_locked(lock, rows);
		int done = partial_ ? partial_->rows_done : -1;
		lock.unlock();
		wake_all();
		return done;
	}
	continue_partial(lock, rows);
	return partial_ ? partial_->rows_done : channels_[0].geometry().height;
}

bool VideoSoc::tick_locked(Lock &lock, std::optional<int> partial_rows)
{
	int64_t stamp = clock_.tick();
	if (stalled_ || halted_ || !capturing())
		return false;
	uint32_t seq = next_seq_++;
	produce(lock, seq, stamp, partial_rows);
	return true;
}

void VideoSoc::produce(Lock &lock, uint32_t seq, int64_t stamp_us, std::optional<int> partial_rows)
{
	SensorLook frame_look = look_locked(seq);
	std::vector<Write> writes;
	for (auto &channel : channels_) {
		int index = channel.index();
		if (!channel.streaming() || draining_[size_t(index)])
			continue;
		bool low_latency = low_latency_[size_t(index)];
		uint32_t status =
		        status_words_[size_t(index)].value_or(status_word(low_latency ? 1 : 0, 0));
		auto target = channel.begin_frame(seq, stamp_us, status);
		if (!target)
			continue;
		Write write;
		write.channel = index;
		write.target = *target;
		write.low_latency = low_latency;
		write.memory = buffer_memory(target->userptr, target->length, write.memory_owner);
		write.writer = std::make_shared<CaptureWriter>(channel.geometry(), sensor_width_,
		                                               sensor_height_);
		if (low_latency) {
			// The reader sees the frame before its rows: the counter says none are
			// there yet.
			if (index == 0) {
				write.line_counter = line_counter(write.register_owner);
				store(write.line_counter, 0);
			}
			channel.make_ready(target->index);
		}
		writes.push_back(std::move(write));
	}
	std::optional<int> halt_after = halt_rows_;
	lock.unlock();
	wake_all();

	if (clock_mode_ != ClockMode::free || !picture_rendered_ ||
	    rendered_look_.hflip != frame_look.hflip || rendered_look_.vflip != frame_look.vflip ||
	    rendered_look_.night != frame_look.night) {
		sensor_.render(frame_look, picture_.data());
		picture_rendered_ = true;
		rendered_look_ = frame_look;
	} else {
		sensor_.stamp_barcode(seq, picture_.data());
	}
	AeZone zone = zone_means(picture_.data(), sensor_width_, sensor_height_);
	write_frame_counter(uint64_t{seq} + 1);

	std::optional<PartialFrame> left_partial;
	for (auto &write : writes) {
		int height = write.writer->height();
		if (!write.low_latency || !write.line_counter) {
			if (write.memory)
				write.writer->write_rows(picture_.data(), write.memory, 0, height);
			continue;
		}
		int rows = std::min(height, partial_rows.value_or(halt_after.value_or(height)));
		write_bands(write, 0, rows);
		if (rows < height)
			left_partial = PartialFrame{write, rows, height};
	}

	lock.lock();
	for (auto &write : writes) {
		if (left_partial && left_partial->write.channel == write.channel)
			continue;
		auto &channel = channels_[size_t(write.channel)];
		channel.end_write(write.target.index);
		if (!write.low_latency)
			channel.make_ready(write.target.index);
	}
	if (left_partial) {
		if (partial_rows) {
			partial_ = left_partial;
		} else {
			// A producer stopped mid-frame: the rows stay as they are and nothing more
			// comes.
			channels_[0].end_write(left_partial->write.target.index);
			halted_ = true;
			halt_rows_.reset();
		}
	}
	ae_zone_ = zone;
	frames_++;
	last_frame_ = std::make_pair(seq, stamp_us);
	// A stepped frame's waiters are woken by the step once the mutex is free: woken under it,
	// each would block on it at once, and the frame's way would pay two wake-ups.
	if (clock_mode_ != ClockMode::stepped)
		wake_all();
}

void VideoSoc::write_bands(const Write &write, int first, int last)
{
	for (int row = first; row < last;) {
		int end = std::min(last, row + kLowLatencyBandRows);
		if (write.memory)
			write.writer->write_rows(picture_.data(), write.memory, row, end);
		store(write.line_counter, static_cast<uint32_t>(end) << 16);
		row = end;
	}
}

void VideoSoc::continue_partial(Lock &lock, int rows)
{
	PartialFrame partial = *partial_;
	lock.unlock();
	int end = std::min(partial.height, partial.rows_done + rows);
	write_bands(partial.write, partial.rows_done, end);
	lock.lock();
	if (!partial_)
		return;
	partial_->rows_done = end;
	if (end == partial.height) {
		channels_[0].end_write(partial.write.target.index);
		partial_.reset();
	}
	wake_all();
}

void VideoSoc::abort_partial(int channel)
{
	if (partial_ && partial_->write.channel == channel) {
		channels_[size_t(channel)].end_write(partial_->write.target.index);
		partial_.reset();
	}
}

void VideoSoc::wait_writers(Lock &lock, int channel)
{
	abort_partial(channel);
	// The channel takes no new frame meanwhile: a producer running behind its clock starts the
	// next frame at once and would otherwise keep the waiter out for ever.
	draining_[size_t(channel)] = true;
	changed_.wait(lock, [&] { return !channels_[size_t(channel)].writing(); });
	draining_[size_t(channel)] = false;
}

void VideoSoc::wake_all()
{
	changed_.notify_all();
	arrived_.notify_all();
}

void VideoSoc::store(uint32_t *reg, uint32_t value)
{
	if (reg)
		std::atomic_ref<uint32_t>(*reg).store(value, std::memory_order_release);
}

uint32_t *VideoSoc::line_counter(std::shared_ptr<Mapping> &owner)
{
	if (!register_map_ || !register_map_->covers(kLineCounterReg, sizeof(uint32_t)))
		register_map_ = Mapping::open(kLineCounterReg, sizeof(uint32_t));
	owner = register_map_;
	if (!owner)
		return nullptr;
	return reinterpret_cast<uint32_t *>(owner->data + (kLineCounterReg - owner->base));
}

uint8_t *VideoSoc::buffer_memory(uint32_t userptr, uint32_t length, std::shared_ptr<Mapping> &owner)
{
	if (!rmem_map_ || !rmem_map_->covers(userptr, length)) {
		auto window = rmem_window();
		if (!window)
			return nullptr;
		rmem_map_ = Mapping::open(window->base, window->size);
		if (!rmem_map_ || !rmem_map_->covers(userptr, length))
			return nullptr;
	}
	owner = rmem_map_;
	return owner->data + (userptr - owner->base);
}

void VideoSoc::write_frame_counter(uint64_t count)
{
	namespace fs = std::filesystem;
	fs::path path = fixed_path(kFrameCounterPath);
	fs::path temporary = path;
	temporary += ".new";
	std::error_code ec;
	fs::create_directories(path.parent_path(), ec);
	if (FILE *file = std::fopen(temporary.c_str(), "w")) {
		std::fprintf(file, "%llu\n", static_cast<unsigned long long>(count));
		std::fclose(file);
		fs::rename(temporary, path, ec);
	}
}

bool VideoSoc::wait_dequeued(int channel, uint64_t count, std::chrono::milliseconds timeout)
{
	Lock lock(mutex_);
	return changed_.wait_for(
	        lock, timeout, [&] { return channels_[size_t(channel)].stats().dqbufs >= count; });
}

bool VideoSoc::wait_held(int channel, int count, std::chrono::milliseconds timeout)
{
	Lock lock(mutex_);
	return changed_.wait_for(lock, timeout,
	                         [&] { return channels_[size_t(channel)].stats().held <= count; });
}

bool VideoSoc::wait_frames(uint64_t count, std::chrono::milliseconds timeout)
{
	Lock lock(mutex_);
	return arrived_.wait_for(lock, timeout, [&] { return frames_ >= count; });
}

bool VideoSoc::wait_frame_waiters(int count, std::chrono::milliseconds timeout)
{
	Lock lock(mutex_);
	return changed_.wait_for(lock, timeout, [&] { return frame_waiters_ >= count; });
}

bool VideoSoc::wait_ready_waiters(int channel, int count, std::chrono::milliseconds timeout)
{
	Lock lock(mutex_);
	return changed_.wait_for(lock, timeout,
	                         [&] { return ready_waiters_[size_t(channel)] >= count; });
}

uint64_t VideoSoc::frames() const
{
	std::lock_guard lock(mutex_);
	return frames_;
}

bool VideoSoc::producer_running() const
{
	std::lock_guard lock(producer_mutex_);
	return producer_.started();
}

// ---- the producer thread (paced and free clocks)

bool VideoSoc::free_has_work() const
{
	return std::any_of(channels_.begin(), channels_.end(), [](const CaptureChannel &channel) {
		return channel.streaming() && channel.has_queued();
	});
}

void VideoSoc::producer_body(StoppableThread &self)
{
	auto stop = self.stop_token();
	Lock lock(mutex_);
	while (!stop.stop_requested()) {
		if (clock_mode_ == ClockMode::paced) {
			int64_t wait = clock_.next_ns() - raw_now_ns();
			if (wait > 0) {
				uint64_t epoch = rate_epoch_;
				changed_.wait_for(lock, stop, std::chrono::nanoseconds(wait),
				                  [&] { return rate_epoch_ != epoch; });
				continue;
			}
		} else if (!free_has_work() || halted_ || stalled_ || !capturing()) {
			changed_.wait(lock, stop, [&] {
				return free_has_work() && !halted_ && !stalled_ && capturing();
			});
			continue;
		}
		tick_locked(lock, std::nullopt);
	}
}

void VideoSoc::start_producer_if_needed()
{
	if (clock_mode_ == ClockMode::stepped || producer_.started())
		return;
	producer_.start("video-soc", [this](StoppableThread &self) { producer_body(self); });
}

void VideoSoc::stop_producer_if_idle()
{
	{
		std::lock_guard lock(mutex_);
		if (any_streaming())
			return;
	}
	producer_.stop();
}

// ---- sensor

void VideoSoc::set_sensor_streaming(bool on)
{
	std::lock_guard lock(mutex_);
	sensor_streaming_ = on;
	wake_all();
}

int VideoSoc::create_links(int32_t config)
{
	std::lock_guard lock(mutex_);
	if (config != kLinksNormal && config != kLinksIspBypass)
		return EINVAL;
	if (links_created_)
		return EBUSY;
	links_created_ = true;
	links_config_ = config;
	wake_all();
	return 0;
}

int VideoSoc::destroy_links()
{
	std::lock_guard lock(mutex_);
	if (!links_created_)
		return EINVAL;
	links_created_ = false;
	links_enabled_ = false;
	return 0;
}

int VideoSoc::enable_links(bool on)
{
	std::lock_guard lock(mutex_);
	if (!links_created_)
		return EINVAL;
	links_enabled_ = on;
	wake_all();
	return 0;
}

bool VideoSoc::bypassed() const
{
	std::lock_guard lock(mutex_);
	return bypassed_locked();
}

void VideoSoc::gate_capture_on_sensor(bool gate)
{
	std::lock_guard lock(mutex_);
	gate_ = gate;
	wake_all();
}

int VideoSoc::set_rate(uint32_t num, uint32_t den)
{
	if (num == 0 || den == 0 || num > 0xffff || den > 0xffff)
		return EINVAL;
	std::lock_guard lock(mutex_);
	clock_.set_rate(num, den);
	rate_epoch_++;
	wake_all();
	return 0;
}

std::pair<uint32_t, uint32_t> VideoSoc::rate() const
{
	std::lock_guard lock(mutex_);
	return {clock_.rate_num(), clock_.rate_den()};
}

void VideoSoc::set_night(bool night)
{
	std::lock_guard lock(mutex_);
	night_ = night;
}

void VideoSoc::set_flips(bool hflip, bool vflip)
{
	std::lock_guard lock(mutex_);
	hflip_ = hflip;
	vflip_ = vflip;
}

AeZone VideoSoc::ae_zone() const
{
	std::lock_guard lock(mutex_);
	return ae_zone_;
}

std::optional<std::pair<uint32_t, int64_t>>
VideoSoc::wait_next_frame(std::chrono::milliseconds timeout)
{
	Lock lock(mutex_);
	uint64_t seen = frames_;
	frame_waiters_++;
	wake_all();
	bool made = arrived_.wait_for(lock, timeout, [&] { return frames_ > seen; });
	frame_waiters_--;
	if (!made)
		return std::nullopt;
	return last_frame_;
}

bool VideoSoc::use_pattern()
{
	return switch_source([](SimSensor &sensor) {
		sensor.use_pattern();
		return true;
	});
}

bool VideoSoc::use_blocks()
{
	return switch_source([](SimSensor &sensor) {
		sensor.use_blocks();
		return true;
	});
}

bool VideoSoc::use_clip(const std::string &path)
{
	return switch_source([&](SimSensor &sensor) { return sensor.use_clip(path); });
}

bool VideoSoc::switch_source(const std::function<bool(SimSensor &)> &change)
{
	// Nothing may render meanwhile: neither a stepping caller nor the producer thread, which
	// ends only after the last stream off has returned.
	std::lock_guard producer(producer_mutex_);
	std::lock_guard produce(produce_mutex_);
	std::lock_guard lock(mutex_);
	if (any_streaming() || producer_.started())
		return false;
	picture_rendered_ = false;
	return change(sensor_);
}

// ---- capture channels

void VideoSoc::channel_open(int channel)
{
	std::lock_guard lock(mutex_);
	channels_[size_t(channel)].opened();
}

void VideoSoc::channel_close(int channel, int fd)
{
	std::lock_guard producer(producer_mutex_);
	{
		Lock lock(mutex_);
		wait_writers(lock, channel);
		bool was_streaming = channels_[size_t(channel)].streaming();
		channels_[size_t(channel)].close(fd);
		if (was_streaming && !channels_[size_t(channel)].streaming())
			stopped_locked(channel);
		wake_all();
	}
	stop_producer_if_idle();
}

void VideoSoc::stopped_locked(int channel)
{
	if (channel != 0)
		return;
	std::shared_ptr<Mapping> owner;
	store(line_counter(owner), kLineCounterStopped);
	halted_ = false;
}

int VideoSoc::channel_set_format(int channel, FrameChanFormat &format)
{
	std::lock_guard lock(mutex_);
	return channels_[size_t(channel)].set_format(format, sensor_info());
}

int VideoSoc::channel_get_format(int channel, FrameChanFormat &format)
{
	std::lock_guard lock(mutex_);
	channels_[size_t(channel)].get_format(format, sensor_info());
	return 0;
}

int VideoSoc::channel_request_buffers(int channel, int fd, RequestBuffers &request)
{
	auto window = rmem_window();
	std::lock_guard lock(mutex_);
	return channels_[size_t(channel)].request_buffers(request, fd, window);
}

int VideoSoc::channel_set_banks(int channel, int32_t count)
{
	std::lock_guard lock(mutex_);
	return channels_[size_t(channel)].set_banks(count);
}

int VideoSoc::channel_queue(int channel, const VideoBuffer &buffer)
{
	std::lock_guard lock(mutex_);
	int err = channels_[size_t(channel)].queue(buffer);
	if (err)
		return err;
	if (poison_) {
		std::shared_ptr<Mapping> owner;
		if (uint8_t *memory = buffer_memory(static_cast<uint32_t>(buffer.m.userptr),
		                                    buffer.length, owner))
			std::memset(memory, kPoisonByte, buffer.length);
	}
	changed_.notify_all();
	return 0;
}

int VideoSoc::channel_dequeue(int channel, VideoBuffer &buffer)
{
	Lock lock(mutex_);
	auto &chan = channels_[size_t(channel)];
	if (clock_mode_ != ClockMode::stepped && chan.streaming() && !chan.any_ready()) {
		uint64_t generation = chan.generation();
		auto period = std::chrono::nanoseconds(clock_.period_ns());
		arrived_.wait_for(lock, period, [&] {
			return chan.any_ready() || chan.generation() != generation;
		});
	}
	int err = chan.dequeue(buffer);
	if (!err)
		changed_.notify_all();
	return err;
}

int VideoSoc::channel_ready_count(int channel, int32_t &ready)
{
	Lock lock(mutex_);
	auto &chan = channels_[size_t(channel)];
	uint64_t generation = chan.generation();
	auto deadline = std::chrono::steady_clock::now() + kReadyWait;
	std::optional<int32_t> count;
	ready_waiters_[size_t(channel)]++;
	changed_.notify_all();
	arrived_.wait_until(lock, deadline, [&] {
		count = chan.take_announcement();
		return count || chan.generation() != generation;
	});
	ready_waiters_[size_t(channel)]--;
	if (count) {
		ready = *count;
		return 0;
	}
	return chan.generation() != generation ? ECANCELED : ETIMEDOUT;
}

int VideoSoc::channel_stream(int channel, bool on, int32_t type)
{
	std::lock_guard producer(producer_mutex_);
	{
		Lock lock(mutex_);
		auto &chan = channels_[size_t(channel)];
		if (on) {
			bool was_idle = !any_streaming();
			int err = chan.stream_on(type);
			if (err)
				return err;
			if (was_idle && restart_clock_on_stream())
				clock_.start(raw_now_ns() / 1000);
		} else {
			wait_writers(lock, channel);
			bool was_streaming = chan.streaming();
			int err = chan.stream_off(type);
			if (err)
				return err;
			if (was_streaming)
				stopped_locked(channel);
		}
		wake_all();
	}
	if (on)
		start_producer_if_needed();
	else
		stop_producer_if_idle();
	return 0;
}

bool VideoSoc::restart_clock_on_stream() const
{
	if (!clock_.started())
		return true;
	// A paced clock that waited idle would otherwise make up the missed periods at once.
	return clock_mode_ != ClockMode::stepped && clock_.next_ns() < raw_now_ns();
}

// ---- knobs and read-back

void VideoSoc::set_max_buffers(int channel, uint32_t count)
{
	std::lock_guard lock(mutex_);
	channels_[size_t(channel)].set_max_buffers(count);
}

void VideoSoc::set_poison(bool poison)
{
	std::lock_guard lock(mutex_);
	poison_ = poison;
}

void VideoSoc::set_low_latency(int channel, bool on)
{
	std::lock_guard lock(mutex_);
	low_latency_[size_t(channel)] = on;
}

void VideoSoc::set_status_word(int channel, std::optional<uint32_t> word)
{
	std::lock_guard lock(mutex_);
	status_words_[size_t(channel)] = word;
}

void VideoSoc::set_stalled(bool stalled)
{
	std::lock_guard lock(mutex_);
	stalled_ = stalled;
	wake_all();
}

void VideoSoc::halt_mid_frame(int rows)
{
	std::lock_guard lock(mutex_);
	halt_rows_ = rows;
}

ChannelStats VideoSoc::channel_stats(int channel) const
{
	std::lock_guard lock(mutex_);
	return channels_[size_t(channel)].stats();
}

CaptureGeometry VideoSoc::channel_geometry(int channel) const
{
	std::lock_guard lock(mutex_);
	return channels_[size_t(channel)].geometry();
}

} // namespace plat::sim

// Making one frame: rendering the sensor's picture once, writing it into every streaming channel's
// buffer (a low-latency frame band by band behind channel 0's line counter), the AE zones and the
// frame counter the ISP publishes.
#include "platform/sim/video_soc.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/fixed_path.h"

namespace plat::sim {

using namespace plat::video;

namespace {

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
		write.memory = memory_.buffer(target->userptr, target->length, write.memory_owner);
		write.writer = std::make_shared<CaptureWriter>(channel.geometry(), sensor_width_,
		                                               sensor_height_);
		if (low_latency) {
			// The reader sees the frame before its rows: the counter says none are
			// there yet.
			if (index == 0) {
				write.line_counter = memory_.line_counter(write.register_owner);
				SocMemory::store(write.line_counter, 0);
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
		SocMemory::store(write.line_counter, static_cast<uint32_t>(end) << 16);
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

void VideoSoc::write_frame_counter(uint64_t count)
{
	namespace fs = std::filesystem;
	fs::path path = FixedPath(kFrameCounterPath).c_str();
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

} // namespace plat::sim

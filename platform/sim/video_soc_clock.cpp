// The clock: a stepping test's ticks, or the producer thread's (paced on absolute deadlines, or
// free as buffers come back), each a frame when the sensor captures.
#include "platform/sim/video_soc.h"

#include <algorithm>

namespace plat::sim {

int VideoSoc::step(int frames)
{
	if (clock_mode_ != ClockMode::stepped)
		return -1;
	std::lock_guard produce(produce_mutex_);
	Lock lock(mutex_);
	// A frame left by step_rows() is finished but not counted in the result. Passing the whole
	// height is enough, as the end is clamped: 400 rows done of 1080 gives min(1080, 1480) = 1080.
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
		// With 40 rows asked for on a taller frame, the bands end at rows 16, 32 and 40, and
		// partial_ keeps the 40 for the next call.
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
	// The clock advances even when no frame follows, so a stall leaves a gap in the stamps but
	// none in the sequence numbers.
	int64_t stamp = clock_.tick();
	if (stalled_ || halted_ || !capturing())
		return false;
	uint32_t seq = next_seq_++;
	produce(lock, seq, stamp, partial_rows);
	return true;
}

bool VideoSoc::restart_clock_on_stream() const
{
	if (!clock_.started())
		return true;
	// A paced clock that waited idle would otherwise make up the missed periods at once.
	return clock_mode_ != ClockMode::stepped && clock_.next_ns() < raw_now_ns();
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

// One streaming channel with a queued buffer is enough; the others need not be ready. Called with
// mutex_ held.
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
				// Queue and dequeue calls signal changed_ too, so the predicate lets only a new
				// rate or a stop end this wait early; the loop then works out the remaining time
				// afresh.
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

// Called with producer_mutex_ held and mutex_ free: the first keeps a new stream from starting
// after the check, the second lets the producer leave its loop.
void VideoSoc::stop_producer_if_idle()
{
	{
		std::lock_guard lock(mutex_);
		if (any_streaming())
			return;
	}
	producer_.stop();
}

} // namespace plat::sim

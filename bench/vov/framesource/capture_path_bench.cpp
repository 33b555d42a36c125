// Frames per second from the capture driver through the frame source: the tick thread, the group
// worker's data update and the frame's release back to the driver, on the simulated SoC's free
// clock (a frame as soon as a buffer is queued). Baseline: the same driver served bare, a thread
// waiting on the ready count and handing each tick to a worker that dequeues and queues the buffer
// again. One iteration is one frame dequeued.
#include <fcntl.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"
#include "bench/support/bench_board.h"
#include "platform/device.h"
#include "platform/sim/video_devices.h"
#include "platform/stoppable_thread.h"
#include "platform/video_requests.h"
#include "src/vov/core/module/system_modules.h"
#include "vov_framesource.h"

namespace {

namespace zb = zercam::bench;
using namespace plat::video;
using namespace std::chrono_literals;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr uint32_t kBuffers = 4;

// A free-running SoC whose capture does not wait for the ISP.
plat::sim::VideoDevices start_soc()
{
	zb::ensure_board();
	auto devices = plat::sim::make_video_devices({plat::sim::ClockMode::free, kWidth, kHeight});
	devices.soc->gate_capture_on_sensor(false);
	plat::sim::register_video_devices(devices);
	return devices;
}

// Runs the timed loop: each iteration waits for the next dequeue of channel 0.
void count_frames(benchmark::State &state, plat::sim::VideoSoc &soc)
{
	uint64_t target = soc.channel_stats(0).dqbufs;
	for (auto _ : state) {
		target++;
		if (!zb::require(state, soc.wait_dequeued(0, target, 2s), "frame"))
			break;
	}
	state.SetItemsProcessed(state.iterations());
}

// The bare client: ticks from the ready count, a worker that dequeues and queues again.
class BareClient {
public:
	explicit BareClient(int fd) : fd_(fd)
	{
		worker_.start("bare-worker", [this](plat::StoppableThread &self) { work(self); });
		ticker_.start("bare-tick", [this](plat::StoppableThread &self) { tick(self); });
	}
	~BareClient()
	{
		ticker_.stop();
		worker_.request_stop();
		{
			std::lock_guard lock(mutex_);
		}
		queued_.notify_all();
		worker_.stop();
	}

private:
	void tick(plat::StoppableThread &self)
	{
		while (!self.stop_requested()) {
			int32_t ready = -1;
			if (plat::dev_ioctl(fd_, FRAMECHAN_READY_COUNT, &ready) < 0)
				continue;
			std::lock_guard lock(mutex_);
			ticks_++;
			queued_.notify_one();
		}
	}

	void work(plat::StoppableThread &self)
	{
		for (;;) {
			{
				std::unique_lock lock(mutex_);
				queued_.wait(lock,
				             [&] { return ticks_ > 0 || self.stop_requested(); });
				if (self.stop_requested())
					return;
				ticks_--;
			}
			VideoBuffer buf{};
			buf.type = kBufTypeVideoCapture;
			buf.memory = kMemoryUserPtr;
			if (plat::dev_ioctl(fd_, VIDIOC_DQBUF, &buf) < 0)
				continue;
			plat::dev_ioctl(fd_, VIDIOC_QBUF, &buf);
		}
	}

	int fd_;
	std::mutex mutex_;
	std::condition_variable queued_;
	int ticks_ = 0;
	plat::StoppableThread worker_;
	plat::StoppableThread ticker_;
};

void BM_BareDequeueQueue(benchmark::State &state)
{
	auto devices = start_soc();
	int fd = plat::dev_open("/dev/framechan0", O_RDWR | O_CLOEXEC);
	FrameChanFormat fmt{};
	fmt.type = kBufTypeVideoCapture;
	fmt.width = kWidth;
	fmt.height = kHeight;
	fmt.pixelformat = kFourccNv12;
	RequestBuffers request{kBuffers, kBufTypeVideoCapture, kMemoryUserPtr, {0, 0}};
	bool ready = fd >= 0 && plat::dev_ioctl(fd, FRAMECHAN_S_FMT, &fmt) == 0 &&
	             plat::dev_ioctl(fd, VIDIOC_REQBUFS, &request) == 0;
	for (uint32_t i = 0; ready && i < kBuffers; i++) {
		VideoBuffer buf{};
		buf.index = i;
		buf.type = kBufTypeVideoCapture;
		buf.memory = kMemoryUserPtr;
		buf.m.userptr = zb::kRmemBase + i * fmt.sizeimage;
		buf.length = fmt.sizeimage;
		ready = plat::dev_ioctl(fd, VIDIOC_QBUF, &buf) == 0;
	}
	int32_t type = kBufTypeVideoCapture;
	ready = ready && plat::dev_ioctl(fd, VIDIOC_STREAMON, &type) == 0;
	if (zb::require(state, ready, "capture set-up")) {
		BareClient client(fd);
		count_frames(state, *devices.soc);
		plat::dev_ioctl(fd, VIDIOC_STREAMOFF, &type);
	}
	plat::dev_close(fd);
	plat::sim::unregister_video_devices();
}
BENCHMARK(BM_BareDequeueQueue)->UseRealTime();

void BM_FrameSourcePath(benchmark::State &state)
{
	auto devices = start_soc();
	FrameSourceChnAttr attr{};
	attr.picWidth = kWidth;
	attr.picHeight = kHeight;
	attr.pixFmt = 10;
	attr.nrVBs = kBuffers;
	bool ready = vov::FrameSourceInit() == 0 && VOV_FrameSource_CreateChn(0, &attr) == 0 &&
	             VOV_FrameSource_EnableChn(0) == 0;
	if (zb::require(state, ready, "enable"))
		count_frames(state, *devices.soc);
	VOV_FrameSource_DisableChn(0);
	VOV_FrameSource_DestroyChn(0);
	vov::FrameSourceExit();
	plat::sim::unregister_video_devices();
	zb::compare_to(state, "BM_BareDequeueQueue/real_time");
}
BENCHMARK(BM_FrameSourcePath)->UseRealTime();

} // namespace

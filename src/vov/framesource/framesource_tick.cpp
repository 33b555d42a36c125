// The tick thread of a running physical channel: one tick to the channel's group per frame the
// driver announces. The driver bounds each wait for an announcement, so a stop is seen between
// waits; a post into a full ring is given up on a stop.
#include <chrono>
#include <cstdio>

#include "src/vov/core/module/module.h"
#include "src/vov/framesource/capture_driver.h"
#include "src/vov/framesource/framesource.h"
#include "vov_system_util.h"

namespace vov::fs {

namespace {

// How long the driver waits for a frame before it answers a ready count with a time-out.
constexpr auto kReadyWaitBound = std::chrono::milliseconds(100);

// Channels whose first frame some thread of the process has seen.
std::atomic<uint32_t> g_first_frames{0};

void note_first_frame(int chn)
{
	uint32_t bit = 1u << chn;
	if (g_first_frames.fetch_or(bit) & bit)
		return;
	char what[32];
	std::snprintf(what, sizeof what, "Channel:%d", chn);
	char text[96];
	std::snprintf(text, sizeof text, "[%s--%d %s ]", "frame_pooling_thread", __LINE__, what);
	get_bootup_timer(text);
}

void frame_pooling_thread(FrameSourceChn &channel, plat::StoppableThread &self)
{
	int fd = channel.fs_fd.load();
	while (!self.stop_requested()) {
		FS_LOG(VOV_LOG_VERBOSE, "Tick Channel-%d\n", channel.index);
		int32_t ready = -1;
		auto asked = std::chrono::steady_clock::now();
		if (driver_ready_count(fd, ready) < 0 || ready < 0) {
			FS_LOG(VOV_LOG_INFO, "%s(%d) ready_bufs = %d\n", "frame_pooling_thread",
			       __LINE__, ready);
			// A driver that fails at once would have this thread spin and flood the
			// log: it asks again no sooner than the driver's own wait would end.
			self.sleep_until(asked + kReadyWaitBound);
			continue;
		}
		note_first_frame(channel.index);
		VBMFrame *token = tick_token();
		module_post(channel.group->module, &token, self.stop_token());
	}
}

} // namespace

VBMFrame *tick_token()
{
	// Only its address is posted; the data update never reads it.
	static VBMFrame token{};
	return &token;
}

int start_tick_thread(FrameSourceChn &channel)
{
	char name[16];
	std::snprintf(name, sizeof name, "FS(%d)-tick", channel.index);
	return channel.tick_thread.start(name, [&channel](plat::StoppableThread &self) {
		frame_pooling_thread(channel, self);
	});
}

void stop_tick_thread(FrameSourceChn &channel)
{
	channel.tick_thread.stop();
}

} // namespace vov::fs

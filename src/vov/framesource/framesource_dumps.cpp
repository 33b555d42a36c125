#include "src/vov/framesource/framesource_dumps.h"

#include <fcntl.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/debug_file.h"
#include "src/vov/core/dsys/debug_file_probe.h"
#include "src/vov/framesource/framesource.h"
#include "src/vov/framesource/framesource_hooks.h"

namespace vov::fs {

namespace {

// Channels 0..2 take ISP snapshot requests.
constexpr int kSnapChannels = 3;

struct IspSnapRequest {
	std::atomic<int32_t> requested{0};
	std::atomic<int32_t> left{0};
};

IspSnapRequest g_isp_snap[kSnapChannels];

DebugFileProbe &dump_probe(int chn)
{
	static DebugFileProbe probes[kChannels];
	return probes[chn];
}

// FRAME's luma rows, then its chroma rows from below the luma plane padded to 16 rows. A failed
// dump never stops the frame.
plat::DebugAppend append_packed(const char *path, const VBMFrame &frame, uint64_t limit,
                                int flags = plat::kDebugAppendFlags, mode_t mode = 0)
{
	const auto *data = static_cast<const uint8_t *>(frame.info.virAddr);
	size_t w = static_cast<size_t>(frame.info.width);
	size_t h = static_cast<size_t>(frame.info.height);
	size_t chroma = w * ((h + 15) / 16 * 16);
	const std::array<std::span<const uint8_t>, 2> planes{std::span(data, w * h),
	                                                     std::span(data + chroma, w * h / 2)};
	return plat::append_debug_file(path, planes, limit, flags, mode);
}

} // namespace

void dump_for_debug(int chn, const VBMFrame &frame)
{
	char path[64];
	std::snprintf(path, sizeof path, "/tmp/mountdir/ispsnap%d.nv12", chn);
	if (!dump_probe(chn).present(path))
		return;
	int64_t frame_bytes = int64_t{frame.info.width} * frame.info.height * 3 / 2;
	if (frame_bytes <= 0)
		return;
	append_packed(path, frame, uint64_t(frame_bytes));
}

void dump_look_again(int chn)
{
	dump_probe(chn).forget();
}

void write_isp_snap(int chn, const VBMFrame &frame)
{
	if (chn >= kSnapChannels)
		return;
	IspSnapRequest &request = g_isp_snap[chn];
	if (!request.requested.load(std::memory_order_acquire))
		return;
	int32_t left = request.left.load();
	// A count below 1 ends the request: counting down from a negative one would never end.
	if (left <= 0) {
		request.requested = 0;
		return;
	}
	std::printf("info: isp snap ch-%d, index-%d\n", chn, left);
	char path[32];
	std::snprintf(path, sizeof path, "/tmp/ispsnap-%d.nv12", chn);
	if (append_packed(path, frame, plat::kNoDebugLimit, plat::kDebugAppendFlags | O_CREAT,
	                  0644) == plat::DebugAppend::not_opened)
		std::printf("error: open %s\n", std::strerror(errno));
	request.left--;
}

} // namespace vov::fs

int framesource_request_isp_snap(int chn, int32_t count)
{
	if (chn < 0 || chn >= vov::fs::kSnapChannels || count > kIspSnapMaxFrames)
		return -1;
	vov::fs::IspSnapRequest &request = vov::fs::g_isp_snap[chn];
	// Nothing to write: the request is withdrawn, not left to count down from below zero.
	if (count <= 0) {
		request.requested.store(0, std::memory_order_release);
		return 0;
	}
	request.left = count;
	request.requested.store(1, std::memory_order_release);
	return 0;
}

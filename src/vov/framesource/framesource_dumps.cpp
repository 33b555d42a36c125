#include "src/vov/framesource/framesource_dumps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fixed_path.h"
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

void write_packed(int fd, const VBMFrame &frame)
{
	const auto *data = static_cast<const uint8_t *>(frame.info.virAddr);
	size_t w = static_cast<size_t>(frame.info.width);
	size_t h = static_cast<size_t>(frame.info.height);
	size_t chroma = w * ((h + 15) / 16 * 16);
	// A failed dump never stops the frame.
	if (write(fd, data, w * h) == static_cast<ssize_t>(w * h))
		(void)!write(fd, data + chroma, w * h / 2);
}

} // namespace

void dump_for_debug(int chn, const VBMFrame &frame)
{
	char path[64];
	std::snprintf(path, sizeof path, "/tmp/mountdir/ispsnap%d.nv12", chn);
	if (!dump_probe(chn).present(path))
		return;
	std::string host = plat::fixed_path(path);
	struct stat st;
	if (stat(host.c_str(), &st) != 0)
		return;
	int64_t frame_bytes = int64_t{frame.info.width} * frame.info.height * 3 / 2;
	if (st.st_size >= frame_bytes)
		return;
	int fd = open(host.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
	if (fd < 0)
		return;
	write_packed(fd, frame);
	close(fd);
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
	std::string host = plat::fixed_path(path);
	int fd = open(host.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
	if (fd < 0) {
		std::printf("error: open %s\n", std::strerror(errno));
	} else {
		write_packed(fd, frame);
		close(fd);
	}
	request.left--;
}

} // namespace vov::fs

int framesource_request_isp_snap(int chn, int32_t count)
{
	if (chn < 0 || chn >= vov::fs::kSnapChannels)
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

#include "app/frame_channel.h"

#include <cstdio>

#include "vov_sync.h"

namespace qv {

namespace {

// Handed to the media-service client, which waits for every answer without limit.
constexpr int kRequestTimeoutMs = 2000;

} // namespace

int frame_channel_request(uint32_t code, void *buf, int size)
{
	return VOV_Sync_Client_Proc(kFrameChannel, code, buf, size, kRequestTimeoutMs);
}

void frame_channel_stop(const char *function, int line)
{
	if (frame_channel_request(VOV_SYNC_MSG_FS_STOPFRAME, nullptr, 0) != 0)
		std::printf("%s(%d):VOV_SYNC_MSG_FS_STOPFRAME failed\n", function, line);
}

bool frame_luma_fits(const FrameInfo &frame)
{
	return frame.virAddr && frame.width > 0 && frame.height > 0 && frame.size > 0 &&
	       uint64_t(frame.width) * uint64_t(frame.height) <= uint64_t(frame.size);
}

} // namespace qv

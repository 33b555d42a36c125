// The client library's two encoded video streams and their requests.
#include "qv_video.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/callback_scope.h"
#include "app/client_channels.h"
#include "app/client_thread.h"
#include "app/fetch_backoff.h"
#include "app/qv_system_internal.h"
#include "app/qv_thread_arg.h"
#include "app/qv_video_internal.h"
#include "app/stream_packs.h"
#include "platform/process_long.h"
#include "vov_sync.h"

namespace qv {

namespace {

// Passed to every request; the service answers without limit.
constexpr int kRequestTimeout = 2000;

struct Resolution {
	int32_t width;
	int32_t height;
};
// Indexed by the resolution argument and not sorted by size: 1 is the smallest, 2 the middle one.
// The range check in Qv_VideoChangeResolution must match the number of entries.
constexpr Resolution kResolutions[] = {{1920, 1080}, {640, 360}, {1280, 720}};
// Frame buffers the frame source keeps at a new resolution.
constexpr int32_t kResolutionBuffers = 2;

using StreamArg = QvThreadArg<QvVideoStreamCallback>;

// Serialises the starts of the streams and the bookkeeping of their stops; a stream's callback may
// take it through the API, so no join waits under it.
std::mutex &stream_lock()
{
	static plat::NeverDestroyed<std::mutex> lock;
	return *lock;
}

// The channel of a stream index, or -1 after printing the refusal.
int stream_channel(int streamIndex)
{
	if (streamIndex != 0 && streamIndex != 1) {
		std::puts("streamIndex : 0~1\r");
		return -1;
	}
	// Stream 0 maps to channel 1 and stream 1 to channel 2, since channel 0 is the system
	// thread's.
	return streamIndex + 1;
}

// Body of a stream thread: one start request, then fetch, walk and release until a stop. If the
// start request is refused the thread simply ends, and the caller learns of it only from the
// printed line, as Qv_VideoStreamStart may have returned 0 already.
void clientGetStream(plat::StoppableThread &self, StreamArg arg)
{
	std::printf("%s chnId = %d, %d\r\n", "clientGetStream", arg.index, arg.index);
	if (VOV_Sync_Client_Proc(arg.index, VOV_SYNC_MSG_ENC_STARTSTREAM, nullptr, 0,
	                         kRequestTimeout) != 0) {
		std::printf("%s(%d):VOV_SYNC_MSG_ENC_STARTSTREAM failed\n", __func__, __LINE__);
		return;
	}
	// A stop takes effect between pieces and passes, so a fetched stream is always released
	// and no piece follows a stop asked from the callback.
	FetchBackoff backoff("clientGetStream", arg.index);
	while (!self.stop_requested()) {
		SyncEncStream stream{};
		if (VOV_Sync_Client_Proc(arg.index, VOV_SYNC_MSG_ENC_GETSTREAM, &stream,
		                         sizeof stream, kRequestTimeout) != 0) {
			// Nothing was fetched, so the release below is skipped. The backoff chooses the pause,
			// and the loop condition then looks for a stop again.
			self.sleep_for(backoff.failed());
			continue;
		}
		backoff.succeeded();
		// An empty stream is skipped: the walk logs its lost frame.
		const PackWalk walk = walk_stream_packs(
		        stream, [&self, &arg, &stream](unsigned char *data, int32_t length) {
			        // Tested before each piece, not once per stream: if the callback asks for a
			        // stop while it holds the first half of a wrapped pack, the second half is
			        // withheld.
			        if (self.stop_requested())
				        return false;
			        if (!arg.callback) {
				        std::puts("callback is NULL\r");
				        return false;
			        }
			        // Marks this thread as being in a callback for the length of the call, so that
			        // a stop or deinit made from it does not wait for the thread it runs on.
			        CallbackScope scope;
			        // The data points into the ring and is given back after the walk, so the
			        // callback must copy what it wants to keep. All pieces of one stream carry the
			        // same sequence number; one above 2147483647 arrives as a negative value.
			        arg.callback(arg.userArg, data, length,
			                     static_cast<int32_t>(stream.seq));
			        return true;
		        });
		VOV_Sync_Client_Proc(arg.index, VOV_SYNC_MSG_ENC_RELEASESTREAM, &stream,
		                     sizeof stream, kRequestTimeout);
		// Looked at only after the release, so that a stopped walk gives its stream back too. A
		// walk that found the stream empty goes on to the next fetch.
		if (walk == PackWalk::stopped)
			return;
	}
}

} // namespace

void qv_video_shutdown()
{
	// The lock is passed, not held: holding it here would block a callback that needs it while its
	// thread is being waited for.
	for (int chn : {1, 2})
		client_channel_stop(chn, stream_lock());
}

} // namespace qv

using namespace qv;

extern "C" {

// Creates the channel, sets the bitrate and starts the thread, in that order. A failure after the
// channel exists destroys it again, so a refused start can be retried.
int Qv_VideoStreamStart(int streamIndex, int32_t bitrate, QvVideoStreamCallback callback)
{
	const int chn = stream_channel(streamIndex);
	if (chn < 0)
		return -1;
	// Receives stream_lock itself, so it must run before the guard below takes that lock;
	// std::mutex cannot be locked twice by one thread.
	client_channel_finish_own_stop(chn, stream_lock());
	std::lock_guard lock(stream_lock());
	// A channel still stopping is refused before any create is tried; both cases print the same
	// line and return -1.
	if (client_channel_stopping(chn) ||
	    VOV_Sync_Client_ChannelCreate(chn, chn, nullptr, nullptr) != 0) {
		std::printf("VOV_Sync_Client_ChannelCreate(%d) failed\n", chn);
		return -1;
	}
	client_channel_set_created(chn, true);
	// Sent before the thread exists, so the bitrate request precedes the thread's start request.
	if (VOV_Sync_Client_Proc(chn, VOV_SYNC_MSG_ENC_SETBITRATE, &bitrate, sizeof bitrate,
	                         kRequestTimeout) != 0) {
		std::printf("%s(%d):VOV_SYNC_MSG_ENC_SETBITRATE, failed\n", __func__, __LINE__);
		client_channel_destroy(chn);
		return -1;
	}
	// Captured by value below, because the thread outlives this call and its locals.
	const StreamArg arg{streamIndex, chn, callback};
	std::printf("%s chnId = %d, %d, streamIndex %d\r\n", __func__, chn, chn, streamIndex);
	const int error =
	        client_thread(chn).start("clientGetStream", [arg](plat::StoppableThread &self) {
		        clientGetStream(self, arg);
		        // The order matters: the channel's end is recorded once the body has made its last
		        // request. qv_system_thread_ends comes last and needs stream_lock free, since a
		        // deferred shut-down run there hands that lock to client_channel_stop again.
		        client_channel_thread_ends(arg.index, stream_lock());
		        qv_system_thread_ends();
	        });
	if (error) {
		std::printf("pthread_create clientGetMainStream failed:%s\n", std::strerror(error));
		client_channel_destroy(chn);
		return -1;
	}
	std::puts("Create clientGetStream success");
	return 0;
}

int Qv_VideoStreamStop(int streamIndex)
{
	const int chn = stream_channel(streamIndex);
	if (chn < 0)
		return -1;
	// The outcome is not reported: any valid index returns 0.
	client_channel_stop(chn, stream_lock());
	return 0;
}

int Qv_VideoStreamSetBitrate(int streamIndex, int32_t bitrate)
{
	const int chn = stream_channel(streamIndex);
	if (chn < 0)
		return -1;
	if (VOV_Sync_Client_Proc(client_channel_route(chn), VOV_SYNC_MSG_ENC_SETBITRATE, &bitrate,
	                         sizeof bitrate, kRequestTimeout) != 0) {
		std::printf("%s(%d):VOV_SYNC_MSG_ENC_SETBITRATE, failed\n", __func__, __LINE__);
		return -1;
	}
	return 0;
}

// Sends two requests in a fixed order, key frame first and flush second. If the first fails the
// flush is not sent; if the second fails the result is -1 although the key frame has already been
// requested.
int Qv_VideoStreamRequestKeyFrame(int streamIndex)
{
	const int chn = stream_channel(streamIndex);
	if (chn < 0)
		return -1;
	if (VOV_Sync_Client_Proc(client_channel_route(chn), VOV_SYNC_MSG_ENC_REQUESTIDR, nullptr, 0,
	                         kRequestTimeout) != 0) {
		std::printf("%s(%d):VOV_SYNC_MSG_ENC_REQUESTIDR failed\n", __func__, __LINE__);
		return -1;
	}
	if (VOV_Sync_Client_Proc(client_channel_route(chn), VOV_SYNC_MSG_ENC_FLUSHSTREAM, nullptr,
	                         0, kRequestTimeout) != 0) {
		std::printf("%s(%d):VOV_SYNC_MSG_ENC_FLUSHSTREAM failed\n", __func__, __LINE__);
		return -1;
	}
	return 0;
}

int Qv_VideoNightModeOpen(int on)
{
	// Any non-zero argument is sent as 1. The request has no stream index and goes by the route of
	// channel 1.
	int32_t mode = on ? 1 : 0;
	if (VOV_Sync_Client_Proc(client_channel_route(1), VOV_SYNC_MSG_ISP_SETRUNNINGMODE, &mode,
	                         sizeof mode, kRequestTimeout) != 0) {
		std::printf("%s(%d) failed\n", __func__, __LINE__);
		return -1;
	}
	return 0;
}

int Qv_VideoChangeResolution(int chnId, int resolution, int fps)
{
	// Must precede the table lookup: an index such as -1 or 5 becomes 0, which selects 1920 x 1080
	// instead of reading outside the table.
	if (resolution < 0 || resolution > 2)
		resolution = 0;
	const Resolution size = kResolutions[resolution];
	if (chnId == 1)
		std::printf("%s() rand index = %d, Main: %d x %d.\n", __func__, resolution,
		            size.width, size.height);
	else if (chnId == 2)
		std::printf("%s() rand index = %d, Sub: %d x %d.\n", __func__, resolution,
		            size.width, size.height);
	// Only channel 2 counts as sub; any other chnId is sent as main.
	const int32_t isSub = chnId == 2 ? 1 : 0;
	SyncFsResolution request = {isSub, size.width, size.height, fps, 1, kResolutionBuffers};
	std::printf("%s() %s changeResolution, chnId:%d.  w:%d, h:%d, fps:%d, nrvbs:%d\n", __func__,
	            isSub ? "sub" : "main", chnId, size.width, size.height, fps,
	            kResolutionBuffers);
	if (VOV_Sync_Client_Proc(client_channel_route(chnId), VOV_SYNC_MSG_FS_SETRESOLUTION,
	                         &request, sizeof request, kRequestTimeout) != 0) {
		std::printf("%s(%d):VOV_SYNC_MSG_FS_SETRESOLUTION failed\n", __func__, __LINE__);
		return -1;
	}
	return 0;
}

} // extern "C"

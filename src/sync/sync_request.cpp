/*
 * Carries out the client's requests on a channel: each checks its arguments, sends a message and,
 * where an answer is due, receives the reply under the same code. Plain settings and queries move
 * bytes as they are. Frame, stream and audio records also pass the wall functions, inward after a
 * fetch and outward before a release, with one pair of templates serving the three kinds. Sending
 * audio borrows an empty frame from the service, fills it and hands it back. The state kept here
 * between calls is the kinds' log counters.
 */
#include "src/sync/sync_request.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "src/sync/sync_client_chn.h"
#include "src/sync/sync_log.h"
#include "src/sync/sync_records.h"
#include "vov_sync.h"

#define PROC_LOG(...)                                                                              \
	SYNC_LOG(VOV_LOG_ERROR, "CLIMSGPROC", "src/sync/vov_sync_client_msgproc", __VA_ARGS__)

namespace sync_request {

namespace {

bool valid_request(int chnType, const void *buf, int size)
{
	// A null BUF passes only with size 0. The copies further down rely on this and on the upper
	// limit, which keeps SIZE within a SyncReplyBuffer.
	return chnType >= 0 && chnType < VOV_SYNC_CHN_COUNT && size >= 0 &&
	       size <= VOV_SYNC_MSG_MAX_BODY && (size == 0 || buf);
}

// Once per 100 occurrences: the 1st, 101st, 201st ...
bool first_of_hundred(std::atomic<int> &counter)
{
	// fetch_add returns the count before the increment, so 0, 100 and 200 pass. Relaxed order is
	// enough, as the counter guards no other data.
	return counter.fetch_add(1, std::memory_order_relaxed) % 100 == 0;
}

// FAILURES, when given, counts the failures so that only one in 100 is logged.
int send(const char *func, int chnType, uint32_t code, const void *buf, int size,
         std::atomic<int> *failures = nullptr)
{
	if (VOV_Sync_Client_ChannelSendMsg(chnType, code, buf, size) != 0) {
		// Without a counter every failure is logged, and the short circuit keeps the null pointer
		// from being followed.
		if (!failures || first_of_hundred(*failures))
			PROC_LOG("%s:chnType=%d, Send msgType=%x failed\n", func, chnType, code);
		return -1;
	}
	return 0;
}

void log_mismatch(const char *func, int chnType, uint32_t code, int count, int size,
                  bool also_stdout)
{
	const char *format = "%s:chnType=%d, recv returned msgType=%x, ret=%d, msgSize=%d failed\n";
	PROC_LOG(format, func, chnType, code, count, size);
	if (also_stdout)
		std::printf(format, func, chnType, code, count, size);
}

// The reply of exactly SIZE bytes into BUF; any other size is logged and refused.
int receive_exact(const char *func, int chnType, uint32_t code, void *buf, int size,
                  bool also_stdout)
{
	// One byte larger than the largest body, so a reply that is too long gives a count that cannot
	// equal SIZE.
	SyncReplyBuffer reply;
	int count = sync_client_receive_reply(chnType, code, reply);
	if (count != size) {
		log_mismatch(func, chnType, code, count, size, also_stdout);
		return -1;
	}
	// With SIZE 0 the caller may have passed a null BUF, which memcpy must not get.
	if (size > 0)
		std::memcpy(buf, reply.data(), static_cast<size_t>(size));
	return 0;
}

// What differs between the three records that live behind a wall.
struct FrameKind {
	using Record = FrameInfo;
	// The code fetch_record uses to give back a record it refuses; a caller's own release brings
	// its code along.
	static constexpr uint32_t kRelease = VOV_SYNC_MSG_FS_RELEASEFRAME;
	static inline std::atomic<int> mismatches{0};
	// Each kind counts for itself, so a run of failing frame fetches does not swallow the first
	// line about streams or audio.
	static inline std::atomic<int> send_failures{0};
	static bool acceptable(const Record &) { return true; }
	static int work_in(int chnType, Record *record)
	{
		return VOV_Sync_Client_WorkInWall_FsFrame(chnType, record);
	}
	static int work_out(int chnType, Record *record)
	{
		return VOV_Sync_Client_WorkOutWall_FsFrame(chnType, record);
	}
};

struct StreamKind {
	using Record = SyncEncStream;
	static constexpr uint32_t kRelease = VOV_SYNC_MSG_ENC_RELEASESTREAM;
	static inline std::atomic<int> mismatches{0};
	static inline std::atomic<int> send_failures{0};
	// Readers walk the packs through the ring: every pack must start inside it and fit in it.
	static bool acceptable(const Record &stream)
	{
		// With a ringSize of 1000, a pack at offset 900 of length 300 passes, as it may wrap round
		// the end; one at offset 1000 is refused.
		return sync_records::packs_inside_ring(stream);
	}
	static int work_in(int chnType, Record *record)
	{
		return VOV_Sync_Client_WorkInWall_EncStream(chnType, record);
	}
	static int work_out(int chnType, Record *record)
	{
		return VOV_Sync_Client_WorkOutWall_EncStream(chnType, record);
	}
};

struct AudioKind {
	using Record = VOVAudioPcmFrame;
	static constexpr uint32_t kRelease = VOV_SYNC_MSG_AI_RELEASEFRAME;
	static inline std::atomic<int> mismatches{0};
	static inline std::atomic<int> send_failures{0};
	static bool acceptable(const Record &) { return true; }
	static int work_in(int chnType, Record *record)
	{
		return VOV_Sync_Client_WorkInWall_AudioFrame(chnType, record);
	}
	static int work_out(int chnType, Record *record)
	{
		return VOV_Sync_Client_WorkOutWall_AudioFrame(chnType, record);
	}
};

// Asks for a record with an empty message, checks the reply and translates it for this process.
// BUF is written as the last step, so on failure it keeps its old contents.
template <class Kind>
int fetch_record(const char *func, int chnType, uint32_t code, void *buf, int size)
{
	using Record = typename Kind::Record;
	if (!valid_request(chnType, buf, size) || size != static_cast<int>(sizeof(Record)))
		return -1;
	// A fetch is retried by its caller as long as it fails: its failures are logged once per
	// 100, like the rest of its lines.
	if (send(func, chnType, code, nullptr, 0, &Kind::send_failures) != 0)
		return -1;
	// The whole reply is taken off the queue, whatever its size, so a wrong one cannot block
	// the code.
	SyncReplyBuffer reply;
	int count = sync_client_receive_reply(chnType, code, reply);
	if (count != size) {
		if (first_of_hundred(Kind::mismatches))
			log_mismatch(func, chnType, code, count, size, false);
		return -1;
	}
	Record received;
	std::memcpy(&received, reply.data(), sizeof received);
	// work_in gets a copy, so the record as the service sent it is still there to be returned if
	// the translation fails.
	Record translated = received;
	// The check comes first: a stream with bad packs never reaches work_in.
	if (!Kind::acceptable(received) || Kind::work_in(chnType, &translated) != 0) {
		// A record handed out goes back as it came, so nothing is held for good.
		if (sync_records::handed_out(received))
			send(func, chnType, Kind::kRelease, &received, sizeof received);
		return -1;
	}
	std::memcpy(buf, &translated, sizeof translated);
	return 0;
}

template <class Kind>
int release_record(const char *func, int chnType, uint32_t code, void *buf, int size)
{
	using Record = typename Kind::Record;
	if (!valid_request(chnType, buf, size) || size != static_cast<int>(sizeof(Record)))
		return -1;
	// work_out gets the caller's own record, not a copy, so whatever it writes there is sent and
	// also stays in BUF.
	Kind::work_out(chnType, static_cast<Record *>(buf));
	return send(func, chnType, code, buf, size);
}

} // namespace

// Waits for no reply: 0 means that the message was sent, not that the service has acted on it.
int set(const char *func, int chnType, uint32_t code, const void *buf, int size)
{
	if (!valid_request(chnType, buf, size))
		return -1;
	return send(func, chnType, code, buf, size);
}

// BUF travels both ways: its SIZE bytes go out as the request, and a reply of the same size
// overwrites them.
int get(const char *func, int chnType, uint32_t code, void *buf, int size, bool also_stdout)
{
	if (!valid_request(chnType, buf, size))
		return -1;
	if (send(func, chnType, code, buf, size) != 0) {
		if (also_stdout)
			std::printf("%s:chnType=%d, Send msgType=%x failed\n", func, chnType, code);
		return -1;
	}
	return receive_exact(func, chnType, code, buf, size, also_stdout);
}

// Unlike get, sends nothing of BUF, and unlike the record fetches, hands the reply on untranslated
// and logs every failure.
int fetch_raw(const char *func, int chnType, uint32_t code, void *buf, int size)
{
	if (!valid_request(chnType, buf, size))
		return -1;
	if (send(func, chnType, code, nullptr, 0) != 0)
		return -1;
	return receive_exact(func, chnType, code, buf, size, false);
}

// A SIZE other than that of FrameInfo gives -1 before anything is sent, and without a log line.
int fetch_frame(const char *func, int chnType, uint32_t code, void *buf, int size)
{
	return fetch_record<FrameKind>(func, chnType, code, buf, size);
}

int fetch_stream(const char *func, int chnType, uint32_t code, void *buf, int size)
{
	return fetch_record<StreamKind>(func, chnType, code, buf, size);
}

int fetch_audio(const char *func, int chnType, uint32_t code, void *buf, int size)
{
	return fetch_record<AudioKind>(func, chnType, code, buf, size);
}

int release_frame(const char *func, int chnType, uint32_t code, void *buf, int size)
{
	return release_record<FrameKind>(func, chnType, code, buf, size);
}

int release_stream(const char *func, int chnType, uint32_t code, void *buf, int size)
{
	return release_record<StreamKind>(func, chnType, code, buf, size);
}

int release_audio(const char *func, int chnType, uint32_t code, void *buf, int size)
{
	return release_record<AudioKind>(func, chnType, code, buf, size);
}

// Uses CODE twice: an empty message asks for a free frame, whose len tells its capacity, and a
// second message returns it filled. No reply to the second is awaited, and the caller's frame is
// not changed.
int send_frame(const char *func, int chnType, uint32_t code, void *buf, int size)
{
	auto *frame = static_cast<VOVAudioPcmFrame *>(buf);
	// The order matters: len may be read only once BUF is known to be non-null and of the full
	// record size.
	if (!valid_request(chnType, buf, size) || size != static_cast<int>(sizeof *frame) ||
	    frame->len < 0 || (frame->len > 0 && !frame->virAddr)) {
		PROC_LOG("%s:chnType=%d, msgType=%x invalid frame\n", func, chnType, code);
		return -1;
	}
	if (VOV_Sync_Client_ChannelSendMsg(chnType, code, nullptr, 0) != 0) {
		PROC_LOG("%s:chnType=%d, Send msgType=%x to get empty frame failed\n", func,
		         chnType, code);
		return -1;
	}
	SyncReplyBuffer reply;
	if (sync_client_receive_reply(chnType, code, reply) != static_cast<int>(sizeof *frame)) {
		PROC_LOG("%s:chnType=%d, Recv msgType=%x to get empty frame failed\n", func,
		         chnType, code);
		return -1;
	}
	VOVAudioPcmFrame empty;
	std::memcpy(&empty, reply.data(), sizeof empty);
	// The untouched copy is what goes back if the translation fails.
	VOVAudioPcmFrame filled = empty;
	bool translated = VOV_Sync_Client_WorkInWall_AudioFrame(chnType, &filled) == 0;
	if (!translated)
		PROC_LOG("%s() VOV_Sync_Client_WorkInWall_AudioFrame error\n", func);
	else if (frame->len > filled.len)
		PROC_LOG("%s:chnType=%d, frame len(%d) > empty frame len(%d)\n", func, chnType,
		         frame->len, filled.len);
	// For a capacity of 1280, a len of 1280 is sent and 1281 is refused.
	if (!translated || frame->len > filled.len) {
		// The service waits for its frame back: it gets it empty.
		VOVAudioPcmFrame unused = translated ? filled : empty;
		unused.len = 0;
		// A record that was not translated still holds the service's own values, so it skips the
		// outward step.
		if (translated)
			VOV_Sync_Client_WorkOutWall_AudioFrame(chnType, &unused);
		send(func, chnType, code, &unused, sizeof unused);
		return -1;
	}
	if (frame->len > 0)
		std::memcpy(filled.virAddr, frame->virAddr, static_cast<size_t>(frame->len));
	// Here len changes from the capacity to the bytes in use, so it must follow the comparison
	// above.
	filled.len = frame->len;
	// Comes after the copy, which needs virAddr as this process sees it.
	VOV_Sync_Client_WorkOutWall_AudioFrame(chnType, &filled);
	if (VOV_Sync_Client_ChannelSendMsg(chnType, code, &filled, sizeof filled) != 0) {
		PROC_LOG("%s:chnType=%d, Send msgType=%x filled frame failed\n", func, chnType,
		         code);
		return -1;
	}
	return 0;
}

} // namespace sync_request

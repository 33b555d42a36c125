// Whole exchanges through the request entry against a scripted service: each step of the input
// names a caller index, a code, the caller's buffer size and the reply the service gives (any
// length up to 600 bytes, any bytes). The service is this process itself: it queues the reply
// before the request is made, so nothing ever waits for a peer, and empties both queues after.
// Whatever a request hands back must name memory that is really there.
#include <fcntl.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/sync/read_records.h"
#include "src/sync/sync_client_chn.h"
#include "tools/mediasim/protocol.h"
#include "vov_sync.h"

namespace {

constexpr size_t kSegmentSize = 64 * 1024;
constexpr size_t kMaxReply = 600;
constexpr int kMaxSteps = 16;
constexpr int kSemaphoreKeyBase = 0x5a5a0000;

struct Peer {
	int requests = -1;
	int replies = -1;
	int segment = -1;
	std::string root;
};

Peer g_peer;
std::array<unsigned char, 4096> g_pcm{};

void write_id_map(const char *file, const std::string &line)
{
	std::ofstream(file) << line;
}

// Its own user and IPC namespace, entered before any thread exists: the queues, semaphores and
// segment ids of the script are this process's alone.
void enter_namespaces()
{
	uid_t uid = getuid();
	gid_t gid = getgid();
	if (unshare(CLONE_NEWUSER | CLONE_NEWIPC) != 0)
		std::abort();
	write_id_map("/proc/self/setgroups", "deny");
	write_id_map("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
	write_id_map("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

void remove_root()
{
	std::error_code ec;
	std::filesystem::remove_all(g_peer.root, ec);
}

struct AnyMessage {
	long mtype;
	unsigned char mtext[kMaxReply];
};

void queue_reply(uint32_t word, const unsigned char *body, size_t size)
{
	AnyMessage message{};
	message.mtype = static_cast<long>(word);
	std::memcpy(message.mtext, body, size);
	msgsnd(g_peer.replies, &message, size, IPC_NOWAIT);
}

void drain(int queue)
{
	AnyMessage message;
	while (msgrcv(queue, &message, sizeof message.mtext, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
	}
}

uint32_t word_of(int chnType, uint32_t code)
{
	return static_cast<uint32_t>(chnType) << VOV_SYNC_MSG_CHN_SHIFT | code;
}

// Type 0 without a wall, every other type on a shared-memory wall.
void create_channels()
{
	for (int type = 0; type < VOV_SYNC_CHN_COUNT; type++) {
		SyncChnCreateReply reply{};
		reply.semKey = kSemaphoreKeyBase + type;
		reply.wallType = type == 0 ? SYNC_WALL_NONE : SYNC_WALL_SHM;
		if (VOV_Sync_SEM_Create(VOV_SYNC_ROLE_SERVER, reply.semKey) < 0)
			std::abort();
		queue_reply(word_of(type, VOV_SYNC_MSG_SYS_CREATECHN | VOV_SYNC_MSG_REPLY),
		            reinterpret_cast<const unsigned char *>(&reply), sizeof reply);
		if (VOV_Sync_Client_ChannelCreate(type, type, nullptr, nullptr) != 0)
			std::abort();
	}
	drain(g_peer.requests);
}

void set_up()
{
	enter_namespaces();
	std::string root = "/tmp/zercam-fuzz-XXXXXX";
	if (!mkdtemp(root.data()))
		std::abort();
	g_peer.root = root;
	std::atexit(remove_root);
	setenv("ZERCAM_ROOT", root.c_str(), 1);
	std::filesystem::create_directories(root + "/etc/init.d");
	std::ofstream(root + "/etc/init.d/rcS") << "#!/bin/sh\n";
	// The service's side of the queues: it receives requests and sends replies.
	if (VOV_Sync_Msg_Create(VOV_SYNC_ROLE_SERVER, &g_peer.replies, &g_peer.requests) != 0)
		std::abort();
	g_peer.segment = shmget(IPC_PRIVATE, kSegmentSize, 0600 | IPC_CREAT);
	if (g_peer.segment < 0 || VOV_Sync_Client_Create() != 0)
		std::abort();
	create_channels();
}

// The size of the record a code's request function takes, for steps that ask for it.
size_t natural_size(uint32_t code)
{
	switch (code) {
	case VOV_SYNC_MSG_FS_GETFRAME:
	case VOV_SYNC_MSG_FS_RELEASEFRAME:
		return sizeof(FrameInfo);
	case VOV_SYNC_MSG_ENC_GETSTREAM:
	case VOV_SYNC_MSG_ENC_RELEASESTREAM:
		return sizeof(SyncEncStream);
	case VOV_SYNC_MSG_AI_GETFRAME:
	case VOV_SYNC_MSG_AI_RELEASEFRAME:
	case VOV_SYNC_MSG_AO_SENDFRAME:
		return sizeof(VOVAudioPcmFrame);
	case VOV_SYNC_MSG_IVS_GETRESULT:
		return 64;
	default:
		return 4;
	}
}

// Where a record names its memory, for replies pointed at the script's own segment.
size_t address_field(uint32_t code)
{
	switch (code) {
	case VOV_SYNC_MSG_FS_GETFRAME:
		return offsetof(FrameInfo, phyAddr);
	case VOV_SYNC_MSG_ENC_GETSTREAM:
		return offsetof(SyncEncStream, phyAddr);
	case VOV_SYNC_MSG_AI_GETFRAME:
	case VOV_SYNC_MSG_AO_SENDFRAME:
		return offsetof(VOVAudioPcmFrame, phyAddr);
	default:
		return SIZE_MAX;
	}
}

template <class Record>
Record record_of(const std::vector<unsigned char> &buf)
{
	Record record;
	std::memcpy(&record, buf.data(), sizeof record);
	return record;
}

// A record a fetch handed back is read the way a caller reads it.
void read_record(uint32_t code, const std::vector<unsigned char> &buf)
{
	if (code == VOV_SYNC_MSG_FS_GETFRAME)
		sync_fuzz::read_record(record_of<FrameInfo>(buf));
	else if (code == VOV_SYNC_MSG_AI_GETFRAME)
		sync_fuzz::read_record(record_of<VOVAudioPcmFrame>(buf));
	else if (code == VOV_SYNC_MSG_ENC_GETSTREAM)
		sync_fuzz::read_record(record_of<SyncEncStream>(buf));
}

struct Step {
	uint8_t index;
	uint8_t code;
	// Bit 0: the caller's size is the code's record size; bit 1: the reply names the script's
	// segment.
	uint8_t flags;
	uint8_t size;
	uint16_t reply_size;
};

void run_step(const Step &step, const uint8_t *&data, size_t &left)
{
	auto codes = static_cast<size_t>(mediasim::codes_end() - mediasim::codes_begin());
	const mediasim::CodeInfo &info = mediasim::codes_begin()[step.code % codes];
	int index = step.index % VOV_SYNC_CHN_COUNT;
	size_t size = step.flags & 1 ? natural_size(info.code) : size_t{step.size} * 2;

	std::array<unsigned char, kMaxReply> reply{};
	size_t reply_size = step.reply_size % (kMaxReply + 1);
	size_t given = std::min(reply_size, left);
	std::memcpy(reply.data(), data, given);
	data += given;
	left -= given;
	size_t address = address_field(info.code);
	if (step.flags & 2 && address != SIZE_MAX && address + sizeof(int) <= reply_size)
		std::memcpy(reply.data() + address, &g_peer.segment, sizeof(int));
	bool answers = info.pattern == mediasim::Pattern::Get ||
	               info.pattern == mediasim::Pattern::Fetch ||
	               info.pattern == mediasim::Pattern::SendFrame;
	// Every request that waits finds its reply already queued.
	if (answers)
		queue_reply(
		        word_of(sync_client_type_of_index(index), info.code | VOV_SYNC_MSG_REPLY),
		        reply.data(), reply_size);

	std::vector<unsigned char> buf(std::max<size_t>(size, sizeof(SyncEncStream)));
	if (info.code == VOV_SYNC_MSG_AO_SENDFRAME) {
		// The caller's own frame is well formed: its bytes are really there.
		VOVAudioPcmFrame frame{};
		frame.virAddr = g_pcm.data();
		frame.len = static_cast<int32_t>(size_t{step.size} * 16 % g_pcm.size());
		std::memcpy(buf.data(), &frame, sizeof frame);
	} else if (info.pattern == mediasim::Pattern::Release) {
		// A released record is one the caller got back (its address cleared by the walls).
		std::memcpy(buf.data(), reply.data(), std::min(buf.size(), reply.size()));
	}
	int result =
	        VOV_Sync_Client_Proc(index, info.code, buf.data(), static_cast<int>(size), 2000);
	if (result == 0 && info.pattern == mediasim::Pattern::Fetch &&
	    size == natural_size(info.code))
		read_record(info.code, buf);
	drain(g_peer.requests);
	drain(g_peer.replies);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	set_up();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	for (int steps = 0; steps < kMaxSteps && size >= sizeof(Step); steps++) {
		Step step;
		std::memcpy(&step, data, sizeof step);
		data += sizeof step;
		size -= sizeof step;
		run_step(step, data, size);
	}
	return 0;
}

// Replies of the media service as a hostile peer could send them: the channel-creation reply and
// the frame, stream and audio records that the walls translate, on every channel type. A stream
// the pack check lets through, and a translation that succeeds, must name memory that is really
// there, all of it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

#include "fuzz/sync/read_records.h"
#include "platform/device.h"
#include "platform/sim/phys_memory_view.h"
#include "src/sync/sync_create_reply.h"
#include "src/sync/sync_records.h"
#include "vov_sync.h"

namespace {

constexpr uint32_t kRmemBase = 0x2a00000;
constexpr size_t kSegmentSize = 64 * 1024;

struct Walls {
	SyncClientChn rmem_channel{};
	// One per channel type: the attach cache keeps each channel's segments apart.
	SyncClientChn shm_channels[VOV_SYNC_CHN_COUNT]{};
	int segment_id = -1;
};

Walls g_walls;
std::string g_root;

void remove_root()
{
	std::error_code ec;
	std::filesystem::remove_all(g_root, ec);
}

void set_up_walls()
{
	// Segment ids are guessed from the input: only this process's own segment may answer.
	if (unshare(CLONE_NEWIPC) != 0)
		std::abort();
	std::string root = "/tmp/zercam-fuzz-XXXXXX";
	if (!mkdtemp(root.data()))
		std::abort();
	g_root = root;
	std::atexit(remove_root);
	setenv("ZERCAM_ROOT", root.c_str(), 1);
	std::string proc = root + "/proc";
	std::filesystem::create_directories(proc);
	std::ofstream(proc + "/cmdline") << "console=ttyS1 rmem=1M@0x2a00000\n";
	plat::register_device("/dev/rmem", plat::sim::PhysMemoryView::reserved_window());

	g_walls.rmem_channel.wallType = SYNC_WALL_RMEM;
	g_walls.rmem_channel.wallPhyBase = kRmemBase + 0x1000;
	if (VOV_Sync_Client_Rmem_CacheInit(&g_walls.rmem_channel) != 0)
		std::abort();
	for (auto &channel : g_walls.shm_channels)
		channel.wallType = SYNC_WALL_SHM;
	g_walls.segment_id = shmget(IPC_PRIVATE, kSegmentSize, 0600 | IPC_CREAT);
	if (g_walls.segment_id < 0)
		std::abort();
}

template <class Record>
bool take_record(const uint8_t *&data, size_t &size, Record &record)
{
	if (size < sizeof record)
		return false;
	std::memcpy(&record, data, sizeof record);
	data += sizeof record;
	size -= sizeof record;
	return true;
}

void fuzz_create_reply(const uint8_t *data, size_t size)
{
	auto reply = parse_create_reply({data, size});
	if (!reply)
		return;
	std::vector<unsigned char> copy(reply->attributes.begin(), reply->attributes.end());
	sync_fuzz::touch(reply->attributes.data(), reply->attributes.size());
}

int work_in(SyncClientChn *chn, bool shm, FrameInfo *frame)
{
	return shm ? VOV_Sync_Client_Shm_WorkInWall_FsFrame(chn, frame)
	           : VOV_Sync_Client_Rmem_WorkInWall_FsFrame(chn, frame);
}

int work_in(SyncClientChn *chn, bool shm, VOVAudioPcmFrame *frame)
{
	return shm ? VOV_Sync_Client_Shm_WorkInWall_AudioFrame(chn, frame)
	           : VOV_Sync_Client_Rmem_WorkInWall_AudioFrame(chn, frame);
}

int work_in(SyncClientChn *chn, bool shm, SyncEncStream *stream)
{
	// The client looks at the packs before it translates a stream.
	if (!sync_records::packs_inside_ring(*stream))
		return -1;
	return shm ? VOV_Sync_Client_Shm_WorkInWall_EncStream(chn, stream)
	           : VOV_Sync_Client_Rmem_WorkInWall_EncStream(chn, stream);
}

// The record's address field on a shared-memory wall is either guessed or this process's segment.
template <class Record>
void fuzz_translation(const uint8_t *data, size_t size, bool shm, bool own_segment, int chnType)
{
	Record record;
	if (!take_record(data, size, record))
		return;
	if (shm && own_segment)
		record.phyAddr = static_cast<uint32_t>(g_walls.segment_id);
	SyncClientChn *chn = shm ? &g_walls.shm_channels[chnType] : &g_walls.rmem_channel;
	if (work_in(chn, shm, &record) == 0)
		sync_fuzz::read_record(record);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	set_up_walls();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	uint8_t selector = data[0];
	int chnType = data[1] % VOV_SYNC_CHN_COUNT;
	data += 2;
	size -= 2;
	bool shm = selector & 0x10;
	bool own_segment = selector & 0x20;
	switch (selector & 0x3) {
	case 0:
		fuzz_create_reply(data, size);
		break;
	case 1:
		fuzz_translation<FrameInfo>(data, size, shm, own_segment, chnType);
		break;
	case 2:
		fuzz_translation<SyncEncStream>(data, size, shm, own_segment, chnType);
		break;
	default:
		fuzz_translation<VOVAudioPcmFrame>(data, size, shm, own_segment, chnType);
		break;
	}
	return 0;
}

// Which wall a channel's records cross, and the checks common to all walls.
#include "src/sync/sync_client_chn.h"
#include "src/sync/sync_records.h"
#include "src/sync/sync_wall.h"

namespace {

// The per-wall translations of each record.
template <class Record>
struct WallOps;

// Each specialization offers the same four names, which lets work_in_wall and work_out_wall be
// written once for all records. The general template is only declared, so a record type without a
// specialization does not compile.
template <>
struct WallOps<SyncEncStream> {
	static constexpr auto rmem_in = VOV_Sync_Client_Rmem_WorkInWall_EncStream;
	static constexpr auto rmem_out = VOV_Sync_Client_Rmem_WorkOutWall_EncStream;
	static constexpr auto shm_in = VOV_Sync_Client_Shm_WorkInWall_EncStream;
	static constexpr auto shm_out = VOV_Sync_Client_Shm_WorkOutWall_EncStream;
};

// The walls read a frame differently: reserved memory takes phyAddr as the address, shared memory
// takes it as the segment id and pool_idx as the byte offset inside that segment.
template <>
struct WallOps<FrameInfo> {
	static constexpr auto rmem_in = VOV_Sync_Client_Rmem_WorkInWall_FsFrame;
	static constexpr auto rmem_out = VOV_Sync_Client_Rmem_WorkOutWall_FsFrame;
	static constexpr auto shm_in = VOV_Sync_Client_Shm_WorkInWall_FsFrame;
	static constexpr auto shm_out = VOV_Sync_Client_Shm_WorkOutWall_FsFrame;
};

// Shared memory rewrites this record on the way in: a len of 0x5200 means offset 5 and 512 bytes,
// after which len is 512 and phyAddr 0. The inward step must therefore run once per record.
template <>
struct WallOps<VOVAudioPcmFrame> {
	static constexpr auto rmem_in = VOV_Sync_Client_Rmem_WorkInWall_AudioFrame;
	static constexpr auto rmem_out = VOV_Sync_Client_Rmem_WorkOutWall_AudioFrame;
	static constexpr auto shm_in = VOV_Sync_Client_Shm_WorkInWall_AudioFrame;
	static constexpr auto shm_out = VOV_Sync_Client_Shm_WorkOutWall_AudioFrame;
};

// On success virAddr points at the record's data in this process. After a failed translation
// reserved memory leaves it null, while shared memory leaves its old value, so callers must go by
// the result.
template <class Record>
int work_in_wall(int chnType, Record *record)
{
	if (!record || !sync_records::handed_out(*record))
		return -1;
	// Taken before the lookup so that the channel stays valid until the translation is done.
	SyncClientHold hold;
	SyncClientChn *chn = sync_client_created_channel(chnType);
	if (!chn)
		return -1;
	switch (chn->wallType) {
	case SYNC_WALL_RMEM:
		return WallOps<Record>::rmem_in(chn, record);
	case SYNC_WALL_SHM:
		return WallOps<Record>::shm_in(chn, record);
	// A channel with SYNC_WALL_NONE ends here too: it has no translation, although cache_init
	// accepts it.
	default:
		return -1;
	}
}

// Unlike the inward step, this does not ask whether the record was handed out.
template <class Record>
int work_out_wall(int chnType, Record *record)
{
	SyncClientHold hold;
	SyncClientChn *chn = sync_client_created_channel(chnType);
	if (!record || !chn)
		return -1;
	switch (chn->wallType) {
	case SYNC_WALL_RMEM:
		return WallOps<Record>::rmem_out(chn, record);
	case SYNC_WALL_SHM:
		return WallOps<Record>::shm_out(chn, record);
	default:
		return -1;
	}
}

} // namespace

namespace sync_wall {

// The wall fields must be set beforehand. Reserved memory reads wallPhyBase and fills the three
// cache fields; shared memory changes nothing here and attaches segments as records arrive.
int cache_init(SyncClientChn &chn)
{
	switch (chn.wallType) {
	case SYNC_WALL_NONE:
		return 0;
	case SYNC_WALL_RMEM:
		return VOV_Sync_Client_Rmem_CacheInit(&chn);
	case SYNC_WALL_SHM:
		return VOV_Sync_Client_Shm_CacheInit(&chn);
	default:
		return -1;
	}
}

// Reserved memory closes only the channel's descriptor and leaves the region mapped for others.
// Shared memory detaches the segments that nobody else uses, which ends the addresses handed out
// from them.
int cache_exit(SyncClientChn &chn)
{
	switch (chn.wallType) {
	case SYNC_WALL_NONE:
		return 0;
	case SYNC_WALL_RMEM:
		return VOV_Sync_Client_Rmem_CacheExit(&chn);
	case SYNC_WALL_SHM:
		return VOV_Sync_Client_Shm_CacheExit(&chn);
	default:
		return -1;
	}
}

// Closes the reserved-memory descriptor only; unlike cache_exit, it neither detaches shared
// segments nor marks them for removal.
void drop(SyncClientChn &chn)
{
	if (chn.wallType == SYNC_WALL_RMEM)
		VOV_Sync_Client_Rmem_CacheExit(&chn);
}

} // namespace sync_wall

extern "C" {

// Runs the wall's setup on a temporary channel and writes the outputs only on success. The caller
// then owns the descriptor and returns it through VOV_Sync_Client_CacheExit.
int VOV_Sync_Client_CacheInit(int *cacheFd, uint32_t *cachePhyBase, uintptr_t *cacheVirBase,
                              int wallType, int wallArg, uint32_t wallPhyBase)
{
	if (!cacheFd || !cachePhyBase || !cacheVirBase)
		return -1;
	SyncClientChn chn{};
	chn.semId = -1;
	// 0 is a valid descriptor, so -1 stands for none; the caller gets it back on walls that open
	// nothing.
	chn.cacheFd = -1;
	chn.wallType = wallType;
	chn.wallArg = wallArg;
	chn.wallPhyBase = wallPhyBase;
	if (sync_wall::cache_init(chn) != 0)
		return -1;
	*cacheFd = chn.cacheFd;
	*cachePhyBase = chn.cachePhyBase;
	*cacheVirBase = chn.cacheVirBase;
	return 0;
}

// The descriptor comes by value, so the caller's copy is not reset and must not be passed in
// again.
int VOV_Sync_Client_CacheExit(int cacheFd, uint32_t cachePhyBase, uintptr_t cacheVirBase,
                              int wallType, int wallArg)
{
	SyncClientChn chn{};
	chn.semId = -1;
	chn.wallType = wallType;
	chn.wallArg = wallArg;
	chn.cacheFd = cacheFd;
	chn.cachePhyBase = cachePhyBase;
	chn.cacheVirBase = cacheVirBase;
	switch (wallType) {
	case SYNC_WALL_NONE:
		return 0;
	case SYNC_WALL_RMEM:
		return VOV_Sync_Client_Rmem_CacheExit(&chn);
	case SYNC_WALL_SHM:
		// Without its channel the exit cannot tell whose segments are whose: all of them.
		shm_cache_release_all();
		return 0;
	default:
		return -1;
	}
}

int VOV_Sync_Client_WorkInWall_EncStream(int chnType, SyncEncStream *stream)
{
	return work_in_wall(chnType, stream);
}

int VOV_Sync_Client_WorkInWall_FsFrame(int chnType, FrameInfo *frame)
{
	return work_in_wall(chnType, frame);
}

int VOV_Sync_Client_WorkInWall_AudioFrame(int chnType, VOVAudioPcmFrame *frame)
{
	return work_in_wall(chnType, frame);
}

int VOV_Sync_Client_WorkOutWall_EncStream(int chnType, SyncEncStream *stream)
{
	return work_out_wall(chnType, stream);
}

int VOV_Sync_Client_WorkOutWall_FsFrame(int chnType, FrameInfo *frame)
{
	return work_out_wall(chnType, frame);
}

// On shared memory this nulls virAddr, so the samples must be read before the call.
int VOV_Sync_Client_WorkOutWall_AudioFrame(int chnType, VOVAudioPcmFrame *frame)
{
	return work_out_wall(chnType, frame);
}

} // extern "C"

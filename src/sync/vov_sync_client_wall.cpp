// Which wall a channel's records cross, and the checks common to all walls.
#include "src/sync/sync_wall.h"

namespace {

bool record_valid(const SyncEncStream &stream)
{
	return stream.ringSize != 0;
}

bool record_valid(const FrameInfo &frame)
{
	return frame.size != 0;
}

bool record_valid(const VOVAudioPcmFrame &frame)
{
	return frame.len != 0;
}

template <class Record>
int work_in_wall(int chnType, Record *record)
{
	if (!record || !record_valid(*record))
		return -1;
	const SyncClientChn *chn = sync_client_created_channel(chnType);
	if (!chn)
		return -1;
	switch (chn->wallType) {
	case SYNC_WALL_RMEM:
		return sync_rmem::work_in(*chn, record);
	case SYNC_WALL_SHM:
		return sync_shm::work_in(chnType, record);
	default:
		return -1;
	}
}

// Only an audio frame on a shared-memory wall carries an address the service must not see back;
// everything else goes out as it came in.
int shm_work_out(VOVAudioPcmFrame *frame)
{
	return sync_shm::work_out(frame);
}

template <class Record>
int shm_work_out(Record *)
{
	return 0;
}

template <class Record>
int work_out_wall(int chnType, Record *record)
{
	const SyncClientChn *chn = sync_client_created_channel(chnType);
	if (!record || !chn)
		return -1;
	switch (chn->wallType) {
	case SYNC_WALL_RMEM:
		return 0;
	case SYNC_WALL_SHM:
		return shm_work_out(record);
	default:
		return -1;
	}
}

} // namespace

int VOV_Sync_Client_CacheInit(int chnType, SyncClientChn &chn)
{
	switch (chn.wallType) {
	case SYNC_WALL_NONE:
		return 0;
	case SYNC_WALL_RMEM:
		return sync_rmem::cache_init(chn);
	case SYNC_WALL_SHM:
		return sync_shm::cache_init(chnType);
	default:
		return -1;
	}
}

int VOV_Sync_Client_CacheExit(int chnType, SyncClientChn &chn)
{
	switch (chn.wallType) {
	case SYNC_WALL_NONE:
		return 0;
	case SYNC_WALL_RMEM:
		return sync_rmem::cache_exit(chn);
	case SYNC_WALL_SHM:
		return sync_shm::cache_exit(chnType);
	default:
		return -1;
	}
}

extern "C" {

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

int VOV_Sync_Client_WorkOutWall_AudioFrame(int chnType, VOVAudioPcmFrame *frame)
{
	return work_out_wall(chnType, frame);
}

} // extern "C"

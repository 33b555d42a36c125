// The shared-memory walls behind a channel: start and exit of a channel's cache, and the
// translation of fetched records into this process's addresses (in) and back (out).
#pragma once

#include "src/sync/sync_client_chn.h"
#include "vov_sync.h"

// By the channel's wall type; wall 0 needs nothing, an unknown wall fails.
int VOV_Sync_Client_CacheInit(int chnType, SyncClientChn &chn);
int VOV_Sync_Client_CacheExit(int chnType, SyncClientChn &chn);

// Wall 2: the reserved-memory window of the kernel command line, reached through "/dev/rmem".
namespace sync_rmem {

int cache_init(SyncClientChn &chn);
int cache_exit(SyncClientChn &chn);
int work_in(const SyncClientChn &chn, SyncEncStream *stream);
int work_in(const SyncClientChn &chn, FrameInfo *frame);
int work_in(const SyncClientChn &chn, VOVAudioPcmFrame *frame);

} // namespace sync_rmem

// Wall 3: System V shared-memory segments named by their ids, attached once and shared by the
// channel types that use them.
namespace sync_shm {

int cache_init(int chnType);
int cache_exit(int chnType);
int work_in(int chnType, SyncEncStream *stream);
int work_in(int chnType, FrameInfo *frame);
int work_in(int chnType, VOVAudioPcmFrame *frame);
int work_out(VOVAudioPcmFrame *frame);

// Slots in use, for tests of the cache's release.
int cached_segments();

} // namespace sync_shm

// The walls behind the client's channels: a channel's cache start and exit by its wall type, and
// what the client drops of them when it is destroyed.
#pragma once

#include "vov_sync.h"

namespace sync_wall {

// By CHN's wall type; wall 0 needs nothing, an unknown wall fails.
int cache_init(SyncClientChn &chn);
// The channel's own exit: on wall 3 only the segments no other channel uses are released.
int cache_exit(SyncClientChn &chn);
// What CHN holds in this process is let go without a word to the service: its descriptor is
// closed. The segments go with sync_shm::detach_all.
void drop(SyncClientChn &chn);

} // namespace sync_wall

namespace sync_shm {

// Detaches every cached segment and empties the cache, marking nothing for removal: the service
// still owns them.
void detach_all();
// Slots in use, for tests of the cache's release.
int cached_segments();

} // namespace sync_shm

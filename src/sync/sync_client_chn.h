// What the client keeps of one channel type: the service's answer to its creation and the state
// of its shared-memory wall.
#pragma once

#include <cstdint>

struct SyncClientChn {
	int32_t index = 0;
	int32_t semKey = 0;
	int32_t semId = -1;
	int32_t wallType = 0;
	int32_t wallArg = 0;
	uint32_t wallPhyBase = 0;
	// Set by the wall's cache start.
	int32_t cacheFd = -1;
	uint32_t cachePhyBase = 0;
	uintptr_t cacheVirBase = 0;
};

// The channel of CHNTYPE while it is created, else null. The record stays valid until the channel
// is destroyed.
const SyncClientChn *sync_client_created_channel(int chnType);

// The channel type requests through INDEX travel on; -1 without a client or for an index out of
// range.
int sync_client_type_of_index(int index);

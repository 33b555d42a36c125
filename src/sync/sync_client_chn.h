// What the request functions and the walls read of the client: the channel of a created type and
// the type an index is bound to.
#pragma once

#include <array>
#include <cstdint>

#include "vov_sync.h"

// Keeps the client from being freed while it lives: every call that reaches the client holds
// one, and the client's destruction waits for them all (after ending their exchanges).
class SyncClientHold {
public:
	SyncClientHold();
	~SyncClientHold();
	SyncClientHold(const SyncClientHold &) = delete;
	SyncClientHold &operator=(const SyncClientHold &) = delete;
};

// The channel of CHNTYPE while it is created, else null; only under a hold. The record stays valid
// until the channel is destroyed.
SyncClientChn *sync_client_created_channel(int chnType);

// The channel type requests through INDEX travel on; -1 without a client or for an index out of
// range.
int sync_client_type_of_index(int index);

// A reply taken off the queue whole: one byte over the largest valid body, so that a longer reply
// is consumed and shows as too long.
using SyncReplyBuffer = std::array<unsigned char, VOV_SYNC_MSG_MAX_BODY + 1>;

// Receives the reply of CODE on the created channel CHNTYPE into REPLY: the count received (more
// than VOV_SYNC_MSG_MAX_BODY for a reply too long), or -1.
int sync_client_receive_reply(int chnType, uint32_t code, SyncReplyBuffer &reply);

// What the client holds the records the service hands out to, before a caller sees them.
#pragma once

#include "vov_sync.h"

namespace sync_records {

// The service marks a record it did not hand out with a validity field of 0; only a record handed
// out is ever released back, since the memory of any other may belong to someone else.
inline bool handed_out(const SyncEncStream &stream)
{
	return stream.ringSize != 0;
}

inline bool handed_out(const FrameInfo &frame)
{
	return frame.size != 0;
}

inline bool handed_out(const VOVAudioPcmFrame &frame)
{
	return frame.len != 0;
}

// Readers walk the packs through the ring: every pack must start inside it and fit in it.
inline bool packs_inside_ring(const SyncEncStream &stream)
{
	if (stream.packCount > SYNC_ENC_PACK_MAX)
		return false;
	for (uint32_t i = 0; i < stream.packCount; i++)
		if (stream.pack[i].offset >= stream.ringSize ||
		    stream.pack[i].length > stream.ringSize)
			return false;
	return true;
}

} // namespace sync_records

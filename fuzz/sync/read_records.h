// Records a translation handed back, read the way a caller reads them: a record that names memory
// that is not all there makes the sanitizer stop the run.
#pragma once

#include <cstdint>

#include "vov_sync.h"

namespace sync_fuzz {

inline volatile unsigned char g_sink;

inline void touch(const void *address, uint64_t length)
{
	if (!address || length == 0)
		return;
	auto *bytes = static_cast<const volatile unsigned char *>(address);
	g_sink = bytes[0];
	g_sink = bytes[length - 1];
}

inline void read_record(const FrameInfo &frame)
{
	touch(frame.virAddr, static_cast<uint64_t>(frame.size));
}

inline void read_record(const VOVAudioPcmFrame &frame)
{
	touch(frame.virAddr, static_cast<uint64_t>(frame.len));
}

// Every pack as a reader walks it: from its offset, wrapping at the ring's end.
inline void read_record(const SyncEncStream &stream)
{
	touch(stream.virAddr, stream.ringSize);
	auto *ring = static_cast<const volatile unsigned char *>(stream.virAddr);
	for (uint32_t i = 0; i < stream.packCount; i++) {
		const SyncEncPack &pack = stream.pack[i];
		if (pack.length == 0)
			continue;
		g_sink = ring[pack.offset];
		g_sink = ring[(uint64_t{pack.offset} + pack.length - 1) % stream.ringSize];
	}
}

} // namespace sync_fuzz

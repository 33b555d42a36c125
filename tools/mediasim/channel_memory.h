// The memory the service hands a channel's records out of: a slice of the reserved-memory window
// (wall 2) or a fresh System V segment (wall 3), with the records that describe bytes in it as
// the service sends them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "vov_sync.h"

namespace mediasim {

class ChannelMemory {
public:
	// A slice of SIZE bytes at physical address PHYS_BASE of the simulated physical memory.
	static std::unique_ptr<ChannelMemory> reserved_slice(uint32_t phys_base, size_t size);
	// A new private shared-memory segment of SIZE bytes.
	static std::unique_ptr<ChannelMemory> shared_segment(size_t size);

	virtual ~ChannelMemory() = default;

	virtual int wall() const = 0;
	// The service's own view of the memory.
	virtual std::span<unsigned char> bytes() const = 0;
	// What a record names the memory by: its physical base (wall 2) or its segment id (wall 3).
	virtual uint32_t wire_base() const = 0;

	// A frame of SIZE bytes at OFFSET.
	FrameInfo frame_record(uint32_t offset, int32_t size) const;
	// An audio frame of LENGTH bytes at OFFSET; on wall 3 the length word carries the offset.
	VOVAudioPcmFrame audio_record(uint32_t offset, int32_t length) const;
	// A stream ring of RING_SIZE bytes at the start of the memory.
	SyncEncStream stream_record(uint32_t ring_size) const;
};

} // namespace mediasim

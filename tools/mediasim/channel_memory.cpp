/*
 * Backs a channel with either a shared mapping of the simulated physical memory or a segment
 * object, and builds the records that point into it. The factories return null when the backing
 * cannot be had. The record builders branch on wall(), because an offset can be added to a
 * physical base but not to a segment id.
 */
#include "tools/mediasim/channel_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include "platform/sim/phys_memory.h"
#include "tools/mediasim/ipc_objects.h"

namespace mediasim {

namespace {

class ReservedSlice : public ChannelMemory {
public:
	ReservedSlice(uint32_t phys_base, unsigned char *data, size_t size)
	        : phys_base_(phys_base), data_(data), size_(size)
	{}
	// The object owns the mapping, so spans from bytes() must not outlive it.
	~ReservedSlice() override { munmap(data_, size_); }

	int wall() const override { return SYNC_WALL_RMEM; }
	std::span<unsigned char> bytes() const override { return {data_, size_}; }
	uint32_t wire_base() const override { return phys_base_; }

private:
	uint32_t phys_base_;
	unsigned char *data_;
	size_t size_;
};

class SegmentMemory : public ChannelMemory {
public:
	explicit SegmentMemory(std::unique_ptr<SharedSegment> segment)
	        : segment_(std::move(segment))
	{}

	int wall() const override { return SYNC_WALL_SHM; }
	std::span<unsigned char> bytes() const override
	{
		return {segment_->data(), segment_->size()};
	}
	uint32_t wire_base() const override { return static_cast<uint32_t>(segment_->id()); }

private:
	std::unique_ptr<SharedSegment> segment_;
};

// The low 12 bits are left for the length: offset 2 with length 320 travels as 2 * 4096 + 320 =
// 8512. A length of 4096 or more would run into the offset's bits.
constexpr uint32_t kAudioOffsetShift = 12;

} // namespace

std::unique_ptr<ChannelMemory> ChannelMemory::reserved_slice(uint32_t phys_base, size_t size)
{
	int fd = plat::sim::open_phys_memory();
	if (fd < 0)
		return nullptr;
	// mmap takes only page-aligned offsets, so an unaligned phys_base ends in a null result.
	void *data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
	                  static_cast<off_t>(phys_base));
	// The mapping stays valid after its descriptor is closed.
	close(fd);
	if (data == MAP_FAILED)
		return nullptr;
	return std::make_unique<ReservedSlice>(phys_base, static_cast<unsigned char *>(data), size);
}

std::unique_ptr<ChannelMemory> ChannelMemory::shared_segment(size_t size)
{
	auto segment = SharedSegment::create(size);
	if (!segment)
		return nullptr;
	return std::make_unique<SegmentMemory>(std::move(segment));
}

FrameInfo ChannelMemory::frame_record(uint32_t offset, int32_t size) const
{
	FrameInfo frame{};
	frame.size = size;
	if (wall() == SYNC_WALL_SHM) {
		frame.phyAddr = wire_base();
		// The id fills phyAddr, so the byte offset travels here; on the other wall this field
		// stays 0.
		frame.pool_idx = static_cast<int32_t>(offset);
	} else {
		frame.phyAddr = wire_base() + offset;
	}
	return frame;
}

VOVAudioPcmFrame ChannelMemory::audio_record(uint32_t offset, int32_t length) const
{
	VOVAudioPcmFrame frame{};
	if (wall() == SYNC_WALL_SHM) {
		frame.phyAddr = wire_base();
		frame.len = static_cast<int32_t>(offset << kAudioOffsetShift |
		                                 static_cast<uint32_t>(length));
	} else {
		frame.phyAddr = wire_base() + offset;
		frame.len = length;
	}
	return frame;
}

SyncEncStream ChannelMemory::stream_record(uint32_t ring_size) const
{
	SyncEncStream stream{};
	// With the ring at offset 0 there is nothing to encode, so both walls share one form.
	stream.phyAddr = wire_base();
	stream.ringSize = ring_size;
	return stream;
}

} // namespace mediasim

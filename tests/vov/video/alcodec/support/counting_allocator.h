// A test allocator that counts the calls of each slot, knows which handles are alive and how each
// was made, and can leave slots 5 to 8 out. A handle of an allocation owns heap memory; a handle
// of AllocEmpty has none until SetExtraMemory attaches some.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_fpga/allocator.h"

namespace alcodec_test {

enum Slot {
	kDestroy,
	kAlloc,
	kFree,
	kGetVirtualAddr,
	kGetPhysicalAddr,
	kAllocNamed,
	kAllocEmpty,
	kFreeEmpty,
	kSetExtraMemory,
	kSlotCount,
};

struct OptionalSlots {
	bool alloc_named = true;
	bool alloc_empty = true;
	bool free_empty = true;
};

class CountingAllocator {
public:
	struct Chunk {
		std::vector<uint8_t> memory;
		bool empty = false;
		AL_VADDR attached = nullptr;
		std::string name;
		AL_PADDR physical = 0;
	};

	explicit CountingAllocator(OptionalSlots slots = {});
	CountingAllocator(const CountingAllocator &) = delete;
	CountingAllocator &operator=(const CountingAllocator &) = delete;

	TAllocator *allocator() { return &base_.allocator; }
	int calls(Slot slot) const;
	size_t live() const;
	// Frees of handles not alive, and frees through the other kind's slot (memory through
	// FreeEmpty, an empty record through Free while FreeEmpty exists).
	int wrong_frees() const;
	// The chunk behind HANDLE while it lives, else null.
	const Chunk *chunk(AL_HANDLE handle) const;
	// The next allocations (of either kind) fail.
	void refuse_allocations(bool refuse) { refuse_ = refuse; }
	// Allocations named NAME fail after the next GRANTED of them.
	void refuse_named(const std::string &name, int granted)
	{
		std::lock_guard lock(mutex_);
		refused_name_ = name;
		granted_ = granted;
	}

private:
	static CountingAllocator &of(TAllocator *allocator);
	AL_HANDLE make(size_t size, bool empty, const char *name, Slot slot);
	bool release(AL_HANDLE handle, bool empty_slot);

	// The allocator is the first member, so the table's functions find their object.
	struct Base {
		TAllocator allocator;
		CountingAllocator *self;
	} base_;
	AL_AllocatorVtable table_{};
	mutable std::mutex mutex_;
	std::array<int, kSlotCount> calls_{};
	std::map<AL_HANDLE, std::unique_ptr<Chunk>> chunks_;
	int wrong_frees_ = 0;
	bool refuse_ = false;
	std::string refused_name_;
	int granted_ = 0;
	AL_PADDR next_physical_ = 0x10000000;
};

} // namespace alcodec_test

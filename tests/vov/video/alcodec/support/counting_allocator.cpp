/*
 * Fills an allocator table with functions that recover their CountingAllocator from the allocator
 * pointer and work on its map of live chunks. Both kinds of allocation go through make and both
 * kinds of free through release, so counting, refusal and slot checks sit in one place. The calls,
 * the chunks and the wrong frees are guarded by one mutex.
 */
#include "tests/vov/video/alcodec/support/counting_allocator.h"

namespace alcodec_test {

CountingAllocator::CountingAllocator(OptionalSlots slots) : base_{{&table_}, this}
{
	table_.pfnAlloc = [](TAllocator *a, size_t size) {
		return of(a).make(size, false, "", kAlloc);
	};
	table_.pfnFree = [](TAllocator *a, AL_HANDLE handle) {
		return of(a).release(handle, false);
	};
	table_.pfnGetVirtualAddr = [](TAllocator *a, AL_HANDLE handle) -> AL_VADDR {
		auto &self = of(a);
		std::lock_guard lock(self.mutex_);
		self.calls_[kGetVirtualAddr]++;
		auto found = self.chunks_.find(handle);
		if (found == self.chunks_.end())
			return nullptr;
		Chunk &chunk = *found->second;
		// An empty record has no memory of its own and yields the attached pointer, which starts
		// as null.
		return chunk.empty ? chunk.attached : chunk.memory.data();
	};
	table_.pfnGetPhysicalAddr = [](TAllocator *a, AL_HANDLE handle) -> AL_PADDR {
		auto &self = of(a);
		std::lock_guard lock(self.mutex_);
		self.calls_[kGetPhysicalAddr]++;
		auto found = self.chunks_.find(handle);
		return found == self.chunks_.end() ? 0 : found->second->physical;
	};
	// table_ starts zeroed, so a slot left out here stays null.
	if (slots.alloc_named) {
		table_.pfnAllocNamed = [](TAllocator *a, size_t size, const char *name) {
			return of(a).make(size, false, name, kAllocNamed);
		};
	}
	if (slots.alloc_empty) {
		table_.pfnAllocEmpty = [](TAllocator *a, size_t size, const char *name) {
			return of(a).make(size, true, name, kAllocEmpty);
		};
	}
	if (slots.free_empty) {
		table_.pfnFreeEmpty = [](TAllocator *a, AL_HANDLE handle) {
			return of(a).release(handle, true);
		};
	}
}

CountingAllocator &CountingAllocator::of(TAllocator *allocator)
{
	return *reinterpret_cast<Base *>(allocator)->self;
}

AL_HANDLE CountingAllocator::make(size_t size, bool empty, const char *name, Slot slot)
{
	std::lock_guard lock(mutex_);
	calls_[slot]++;
	if (refuse_)
		return nullptr;
	// Only allocations with the matching name use up the grant: with GRANTED 2, two succeed and
	// the third and later ones fail.
	if (!refused_name_.empty() && name && refused_name_ == name && granted_-- <= 0)
		return nullptr;
	auto chunk = std::make_unique<Chunk>();
	if (!empty) {
		chunk->memory.resize(size);
		chunk->physical = next_physical_;
		// The extra 0x1000 keeps ranges apart: after 0x100 bytes at 0x10000000 the next chunk
		// starts at 0x10001100.
		next_physical_ += AL_PADDR(size + 0x1000);
	}
	chunk->empty = empty;
	chunk->name = name;
	// The handle is the chunk's own address, which stays the same when the unique_ptr moves into
	// the map.
	AL_HANDLE handle = chunk.get();
	chunks_[handle] = std::move(chunk);
	return handle;
}

bool CountingAllocator::release(AL_HANDLE handle, bool empty_slot)
{
	std::lock_guard lock(mutex_);
	calls_[empty_slot ? kFreeEmpty : kFree]++;
	// Freeing null counts as a call but not as a wrong free.
	if (!handle)
		return true;
	auto found = chunks_.find(handle);
	// An allocator without FreeEmpty takes its empty records back through Free.
	bool expected_slot =
	        found != chunks_.end() &&
	        (found->second->empty ? empty_slot || !table_.pfnFreeEmpty : !empty_slot);
	if (!expected_slot)
		wrong_frees_++;
	// A chunk freed through the wrong slot is erased too, so it no longer counts as live.
	if (found != chunks_.end())
		chunks_.erase(found);
	return true;
}

int CountingAllocator::calls(Slot slot) const
{
	std::lock_guard lock(mutex_);
	return calls_[slot];
}

size_t CountingAllocator::live() const
{
	std::lock_guard lock(mutex_);
	return chunks_.size();
}

int CountingAllocator::wrong_frees() const
{
	std::lock_guard lock(mutex_);
	return wrong_frees_;
}

const CountingAllocator::Chunk *CountingAllocator::chunk(AL_HANDLE handle) const
{
	// The lock covers only the lookup; the returned pointer is good until the handle is freed.
	std::lock_guard lock(mutex_);
	auto found = chunks_.find(handle);
	return found == chunks_.end() ? nullptr : found->second.get();
}

} // namespace alcodec_test

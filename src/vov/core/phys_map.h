// One mapping of a window of physical memory through "/dev/mem", released on destruction. Callers
// report the failing step with their own texts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vov {

class PhysMap {
public:
	enum class Status { mapped, open_failed, map_failed, bad_window };

	// Maps the page holding PADDR, and the next one when PADDR's offset in its page plus SPAN
	// exceeds the page size; a window that needs more than two pages is refused.
	PhysMap(uint32_t paddr, size_t span, bool writable);
	~PhysMap();
	PhysMap(const PhysMap &) = delete;
	PhysMap &operator=(const PhysMap &) = delete;

	Status status() const { return status_; }
	bool mapped() const { return status_ == Status::mapped; }
	// PADDR's address inside the mapping.
	volatile uint32_t *word() const;
	uintptr_t address() const;

	// Unmaps now; false when the system refused (the mapping is forgotten either way).
	bool unmap();
	// Hands the mapping over to the caller, who unmaps it.
	void release(void **start, size_t *length);

private:
	void *start_ = nullptr;
	size_t length_ = 0;
	size_t offset_ = 0;
	Status status_;
};

} // namespace vov

// Sole owner of one mapping made through the device seam; unmaps it when dropped.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <utility>

#include "platform/device.h"

namespace vov {

// Holds one mapping and unmaps it in the destructor, with a null address meaning that nothing is
// held. The constructor turns MAP_FAILED into null, so valid and the destructor need only one
// test. Moving empties the source, while move assignment swaps, leaving the old mapping to the
// other object's destructor.
class DeviceMapping {
public:
	DeviceMapping() = default;
	DeviceMapping(void *addr, size_t length)
	        : addr_(addr == MAP_FAILED ? nullptr : addr), length_(length)
	{}
	~DeviceMapping()
	{
		if (addr_)
			plat::dev_munmap(addr_, length_);
	}
	DeviceMapping(DeviceMapping &&other) noexcept
	        : addr_(std::exchange(other.addr_, nullptr)), length_(other.length_)
	{}
	DeviceMapping &operator=(DeviceMapping &&other) noexcept
	{
		std::swap(addr_, other.addr_);
		std::swap(length_, other.length_);
		return *this;
	}
	DeviceMapping(const DeviceMapping &) = delete;
	DeviceMapping &operator=(const DeviceMapping &) = delete;

	bool valid() const { return addr_ != nullptr; }
	void *get() const { return addr_; }

private:
	void *addr_ = nullptr;
	size_t length_ = 0;
};

} // namespace vov

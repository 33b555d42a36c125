// A byte buffer whose end touches an inaccessible page, so a read or write past it faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

class GuardedBuffer {
public:
	explicit GuardedBuffer(size_t bytes) : bytes_(bytes)
	{
		const size_t page = (size_t)sysconf(_SC_PAGESIZE);
		const size_t usable = (bytes + page - 1) / page * page;
		mapped_ = usable + page;
		void *p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
		               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (p == MAP_FAILED)
			throw std::runtime_error("mmap");
		base_ = static_cast<uint8_t *>(p);
		if (mprotect(base_ + usable, page, PROT_NONE) != 0)
			throw std::runtime_error("mprotect");
		data_ = base_ + usable - bytes;
	}
	~GuardedBuffer() { munmap(base_, mapped_); }
	GuardedBuffer(const GuardedBuffer &) = delete;
	GuardedBuffer &operator=(const GuardedBuffer &) = delete;

	uint8_t *data() { return data_; }
	size_t size() const { return bytes_; }

private:
	size_t bytes_, mapped_;
	uint8_t *base_, *data_;
};

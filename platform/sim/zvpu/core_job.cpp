#include "platform/sim/zvpu/core_job.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/sim/kernel_cmdline.h"
#include "platform/zvpu_status.h"

namespace plat::sim {

namespace {

using Entry = std::array<uint32_t, zvpu::kEntryWords>;

constexpr uint32_t kSliceQpShift = 16;

std::string bus_error(uint32_t address)
{
	char text[64];
	std::snprintf(text, sizeof text, "bus error at 0x%08x", address);
	return text;
}

// Picture size in 32x32 blocks from word 1's sizes in 8-pixel units.
uint64_t picture_blocks(const Entry &entry)
{
	uint64_t width8 = (entry[1] & 0x7ff) + 1;
	uint64_t height8 = ((entry[1] >> 12) & 0x7ff) + 1;
	return ((width8 + 3) / 4) * ((height8 + 3) / 4);
}

// The status words of a slice that produced no bytes; the QP word still names the slice's QP.
void write_empty_status(uint32_t *status, const Entry &entry)
{
	uint32_t qp = (entry[3] >> kSliceQpShift) & 0xff;
	std::fill(status + zvpu::kStatusFirstWord, status + zvpu::kStatusEndWord, 0u);
	std::fill(status + zvpu::kStatusTailFirstWord, status + zvpu::kEntryWords, 0u);
	status[zvpu::kStatusQp / 4] = qp | qp << 8 | qp << 16;
}

// The part of the physical memory a job may touch, mapped shared with every other view.
class BusMapping {
public:
	BusMapping(int fd, uint64_t start, uint64_t end)
	{
		uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
		base_ = start / page * page;
		length_ = size_t(end - base_);
		void *mapped = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
		                    off_t(base_));
		data_ = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t *>(mapped);
	}
	~BusMapping()
	{
		if (data_)
			munmap(data_, length_);
	}
	BusMapping(const BusMapping &) = delete;
	BusMapping &operator=(const BusMapping &) = delete;

	// The bytes at ADDRESS, null unless all COUNT of them are mapped.
	uint8_t *at(uint64_t address, uint64_t count) const
	{
		if (!data_ || address < base_ || address - base_ + count > length_)
			return nullptr;
		return data_ + (address - base_);
	}

private:
	uint64_t base_ = 0;
	size_t length_ = 0;
	uint8_t *data_ = nullptr;
};

} // namespace

ZvpuBusWindow ZvpuBusWindow::from_root()
{
	auto window = rmem_window();
	if (!window)
		return {};
	return {window->base, window->size};
}

ZvpuJobResult run_zero_work_list(int phys_fd, uint32_t list, const ZvpuBusWindow &bus)
{
	ZvpuJobResult result;
	if (!bus.contains(list, zvpu::kEntryBytes)) {
		result.violations.push_back(bus_error(list));
		return result;
	}
	uint64_t end = std::min(uint64_t(list) + uint64_t(kMaxListEntries) * zvpu::kEntryBytes,
	                        bus.base + bus.size);
	BusMapping mapping(phys_fd, list, end);
	for (int index = 0;; index++) {
		if (index == kMaxListEntries) {
			result.violations.push_back("command list without a last slice");
			return result;
		}
		uint64_t address = uint64_t(list) + uint64_t(index) * zvpu::kEntryBytes;
		uint8_t *bytes = mapping.at(address, zvpu::kEntryBytes);
		if (!bytes) {
			result.violations.push_back(bus_error(uint32_t(address)));
			return result;
		}
		Entry entry;
		std::memcpy(entry.data(), bytes, zvpu::kEntryBytes);
		if (index == 0)
			result.blocks = picture_blocks(entry);
		Entry status = entry;
		write_empty_status(status.data(), entry);
		std::memcpy(bytes, status.data(), zvpu::kEntryBytes);
		result.slices++;
		if (entry[0] & zvpu::kLastSliceBit)
			return result;
	}
}

} // namespace plat::sim

#include "platform/sim/zvpu/core_job.h"

#include <array>
#include <cstdio>

#include "platform/sim/kernel_cmdline.h"
#include "platform/sim/phys_memory.h"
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
void write_empty_status(uint32_t address, const Entry &entry)
{
	uint32_t qp = (entry[3] >> kSliceQpShift) & 0xff;
	Entry status = entry;
	for (uint32_t word = zvpu::kStatusFirstWord; word < zvpu::kStatusEndWord; word++)
		status[word] = 0;
	for (uint32_t word = zvpu::kStatusTailFirstWord; word < zvpu::kEntryWords; word++)
		status[word] = 0;
	status[zvpu::kStatusQp / 4] = qp | qp << 8 | qp << 16;
	uint32_t head = zvpu::kStatusFirstWord;
	phys_write(address + head * 4, &status[head], (zvpu::kStatusEndWord - head) * 4);
	uint32_t tail = zvpu::kStatusTailFirstWord;
	phys_write(address + tail * 4, &status[tail], (zvpu::kEntryWords - tail) * 4);
}

} // namespace

ZvpuBusWindow ZvpuBusWindow::from_root()
{
	auto window = rmem_window();
	if (!window)
		return {};
	return {window->base, window->size};
}

ZvpuJobResult run_zero_work_list(uint32_t list, const ZvpuBusWindow &bus)
{
	ZvpuJobResult result;
	for (int index = 0;; index++) {
		if (index == kMaxListEntries) {
			result.violations.push_back("command list without a last slice");
			return result;
		}
		uint64_t address = uint64_t(list) + uint64_t(index) * zvpu::kEntryBytes;
		Entry entry;
		if (!bus.contains(address, zvpu::kEntryBytes) ||
		    !phys_read(uint32_t(address), entry.data(), zvpu::kEntryBytes)) {
			result.violations.push_back(bus_error(uint32_t(address)));
			return result;
		}
		if (index == 0)
			result.blocks = picture_blocks(entry);
		write_empty_status(uint32_t(address), entry);
		result.slices++;
		if (entry[0] & zvpu::kLastSliceBit)
			return result;
	}
}

} // namespace plat::sim

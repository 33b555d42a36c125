#include "platform/sim/zvpu/core_job.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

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

} // namespace

ZvpuJobResult run_zero_work_list(PhysBus &bus, uint32_t list)
{
	ZvpuJobResult result;
	for (int index = 0;; index++) {
		if (index == kMaxListEntries) {
			result.violations.push_back("command list without a last slice");
			return result;
		}
		uint64_t address = uint64_t(list) + uint64_t(index) * zvpu::kEntryBytes;
		uint8_t *bytes = bus.at(address, zvpu::kEntryBytes);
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

/*
 * Holds the contexts that wavefront rows start from and turns the row ends of a coded slice into
 * stream-size words. substream_bytes measures the rows after escaping, fit_row_sizes can then make
 * them sum to a given byte count, and write_row_sizes stores them on the bus. Sizes carry no row
 * number: they are matched by index with the list from core_rows, so both have to keep the same
 * order.
 */
#include "platform/sim/zvpu/hevc_wavefront.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/sim/zvpu/escaped_stream.h"

namespace plat::sim {

namespace {

// The column sits in bits 16-23 and the row in 24-31, so only their low bytes are kept.
constexpr uint64_t kRowBytesMax = 0xFFFF;
constexpr uint32_t kFieldMask = 0xFF;

} // namespace

void WavefrontContexts::after_ctu(uint64_t column, const HevcContexts &contexts)
{
	if (column == 1)
		stored_ = contexts;
}

// stored_ begins as a copy of initial_, so the slice's first row needs no case of its own.
const HevcContexts &WavefrontContexts::row_start(uint64_t columns) const
{
	return columns > 1 ? stored_ : initial_;
}

std::vector<uint64_t> substream_bytes(const std::vector<uint8_t> &rbsp,
                                      const std::vector<uint64_t> &row_ends)
{
	std::vector<uint64_t> sizes;
	uint64_t start = 0;
	for (size_t row = 0; row <= row_ends.size(); row++) {
		uint64_t end = row < row_ends.size() ? row_ends[row] : uint64_t(rbsp.size());
		std::vector<uint8_t> piece(rbsp.begin() + std::ptrdiff_t(start),
		                           rbsp.begin() + std::ptrdiff_t(end));
		sizes.push_back(uint64_t(escape_rbsp(piece, 0).size()));
		start = end;
	}
	return sizes;
}

// Sizes 5, 4, 3 become 5, 2, 0 for 7 bytes and 5, 4, 6 for 15.
void fit_row_sizes(std::vector<uint64_t> &sizes, uint64_t bytes)
{
	uint64_t left = bytes;
	for (uint64_t &size : sizes) {
		size = std::min(size, left);
		left -= size;
	}
	if (!sizes.empty())
		sizes.back() += left;
}

// NumCore must be above zero for the loop to advance. Slice rows 0 to 4, a core's first row of 1
// and two cores give rows 1 and 3.
std::vector<uint64_t> core_rows(const SliceWords &slice)
{
	std::vector<uint64_t> rows;
	uint64_t end = uint64_t(slice.first_lcu_row) + slice.slice_rows;
	for (uint64_t row = std::max(slice.core_first_row, slice.first_lcu_row); row < end;
	     row += slice.num_core)
		rows.push_back(row);
	return rows;
}

void write_row_sizes(PhysBus &bus, const SliceWords &slice, const std::vector<uint64_t> &sizes,
                     ZvpuJobResult &result)
{
	if (slice.stream_sizes == 0 || sizes.empty())
		return;
	std::vector<uint64_t> rows = core_rows(slice);
	std::vector<uint32_t> entries;
	for (size_t k = 0; k < sizes.size() && k < rows.size(); k++) {
		uint64_t row = rows[k];
		// An oversized row is reported but still written, held at 0xFFFF so its high bits cannot
		// spill into the column field. 300 bytes at column 2, row 5 pack to 0x0502012C.
		if (sizes[k] > kRowBytesMax)
			result.violations.push_back("row " + std::to_string(row) + " of " +
			                            std::to_string(sizes[k]) +
			                            " bytes does not fit its stream-size word");
		entries.push_back(uint32_t(std::min(sizes[k], kRowBytesMax)) |
		                  (slice.tile_first_col & kFieldMask) << 16 |
		                  uint32_t(row & kFieldMask) << 24);
	}
	uint8_t *area = bus.at(slice.stream_sizes, uint64_t(entries.size()) * 4);
	if (!area) {
		result.violations.push_back(bus_error(slice.stream_sizes));
		return;
	}
	std::memcpy(area, entries.data(), entries.size() * 4);
}

} // namespace plat::sim

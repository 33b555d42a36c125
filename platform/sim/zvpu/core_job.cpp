/*
 * Walks a command list in bus memory, hands each entry to the caller's slice coder and writes the
 * outcome back into the entry's status words. Each entry is copied out, decoded for the step being
 * run, coded, updated and copied back whole, so command words survive unchanged. The walk ends at
 * the entry marked last, or early with a violation when an address is not mapped or the list is
 * too long. Totals and violations gather in one ZvpuJobResult, which the coder may also add to.
 */
#include "platform/sim/zvpu/core_job.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/zvpu_status.h"

namespace plat::sim {

namespace {

using Entry = std::array<uint32_t, zvpu::kEntryWords>;

// Picture size in 32x32 blocks.
uint64_t picture_blocks(const SliceWords &slice)
{
	// Sizes are in units of 8 pixels and round up to whole blocks: 1920x1080 is 240 by 135 units,
	// so 60 * 34 = 2040 blocks.
	return ((uint64_t(slice.width8) + 3) / 4) * ((uint64_t(slice.height8) + 3) / 4);
}

uint32_t stream_size(const SliceOutput &output, const ZvpuStatusOverride &forced)
{
	// A forced count replaces the measured one. A measured count too large for the field saturates
	// at the mask instead of wrapping to a small, plausible size.
	uint32_t bytes = forced.bytes.value_or(
	        uint32_t(std::min<uint64_t>(output.bytes, zvpu::kStreamBytesMask)));
	return bytes | (output.overflow ? zvpu::kStreamOverflowBit : 0) | forced.bits;
}

// The status words of a slice: every word the core owns is rewritten, the command words are not.
void write_status(uint32_t *status, const SliceWords &slice, const SliceOutput &output,
                  const ZvpuStatusOverride &forced)
{
	// Both status ranges are cleared first, so a word not set below reads 0 rather than keeping a
	// value from an earlier run.
	std::fill(status + zvpu::kStatusFirstWord, status + zvpu::kStatusEndWord, 0u);
	std::fill(status + zvpu::kStatusTailFirstWord, status + zvpu::kEntryWords, 0u);
	uint32_t qp = slice.slice_qp;
	// The same QP goes into three bytes, as it is constant over the slice: 30 (0x1e) becomes
	// 0x1e1e1e.
	status[zvpu::kStatusQp / 4] = qp | qp << 8 | qp << 16;
	uint32_t size = stream_size(output, forced);
	status[zvpu::kStatusStreamSize / 4] = size;
	status[zvpu::kStatusEnc2StreamSize / 4] = size;
	status[zvpu::kStatusActivity / 4] = forced.activity;
	const SliceStatistics &stats = output.statistics;
	status[zvpu::kStatusLcuIntra / 4] = stats.lcu_intra;
	status[zvpu::kStatusLcuInter / 4] = stats.lcu_inter;
	status[zvpu::kStatusLcuSkip / 4] = stats.lcu_skip;
	status[zvpu::kStatusCoeffs / 4] =
	        uint32_t(std::min<uint64_t>(stats.coefficients, UINT32_MAX));
	for (auto [at, sum] : {std::pair{zvpu::kStatusSseHigh, stats.sse},
	                       std::pair{zvpu::kStatusSadHigh, stats.sad}}) {
		// Each 64-bit sum takes two words, the high half first.
		status[at / 4] = uint32_t(sum >> 32);
		status[at / 4 + 1] = uint32_t(sum);
	}
}

// The second step owns only its stream's words: the rest of the block is the first step's.
void write_second_step_status(uint32_t *status, const SliceOutput &output,
                              const ZvpuStatusOverride &forced)
{
	status[zvpu::kStatusEnc2StreamSize / 4] = stream_size(output, forced);
	status[zvpu::kStatusEnc2StreamWord2 / 4] = 0;
}

} // namespace

std::string bus_error(uint64_t address)
{
	char text[64];
	std::snprintf(text, sizeof text, "bus error at 0x%08llx",
	              static_cast<unsigned long long>(address));
	return text;
}

ZvpuJobResult run_list(PhysBus &bus, uint32_t list, const ZvpuStatusOverride &forced,
                       const SliceCoder &code, ZvpuStep step)
{
	bool first = step == ZvpuStep::first;
	ZvpuJobResult result;
	uint32_t stream_base = 0;
	for (int index = 0;; index++) {
		// Tested before the entry is read, so a list of exactly kMaxListEntries that ends properly
		// is accepted.
		if (index == kMaxListEntries) {
			result.violations.push_back("command list without a last slice");
			return result;
		}
		uint64_t address = uint64_t(list) + uint64_t(index) * zvpu::kEntryBytes;
		uint8_t *bytes = bus.at(address, zvpu::kEntryBytes);
		if (!bytes) {
			result.violations.push_back(bus_error(address));
			return result;
		}
		Entry entry;
		std::memcpy(entry.data(), bytes, zvpu::kEntryBytes);
		SliceWords slice = first ? read_slice_words(entry.data())
		                         : read_second_step_words(entry.data());
		// The picture size comes from the first entry alone. From the second on, each stream base
		// is compared with its predecessor's, and one repeat clears the flag for the whole job; a
		// single-entry list keeps it set.
		if (index == 0)
			result.blocks = picture_blocks(slice);
		else if (slice.stream_base == stream_base)
			result.buffer_per_slice = false;
		stream_base = slice.stream_base;
		SliceOutput output = code(slice, index, result);
		result.bytes += output.bytes;
		if (first)
			write_status(entry.data(), slice, output, forced);
		else
			write_second_step_status(entry.data(), output, forced);
		// Written back before the last-slice test, so the final entry gets its status too. On a
		// later violation, entries already done keep theirs.
		std::memcpy(bytes, entry.data(), zvpu::kEntryBytes);
		result.slices++;
		if (slice.last_slice)
			return result;
	}
}

} // namespace plat::sim

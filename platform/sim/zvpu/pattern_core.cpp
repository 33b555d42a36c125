/*
 * Turns a slice into a tag followed by counting filler, and its reconstruction into one repeated
 * byte, so results can be predicted from the job alone. A one-step slice first takes the source
 * CRC for the tag, then writes the stream, whose byte count feeds the piece sizes and the
 * statistics. A two-step slice splits that work between jobs that share nothing but the hand-over
 * slots in simulated memory, so each core's first step has to be done before the second step reads
 * them. An address the bus refuses becomes a violation in the job's result, and the code carries
 * on or returns early.
 */
#include "platform/sim/zvpu/pattern_core.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/sim/zvpu/crc32.h"
#include "platform/sim/zvpu/escaped_stream.h"
#include "platform/sim/zvpu/hevc_wavefront.h"
#include "platform/sim/zvpu/jpeg_output.h"
#include "platform/sim/zvpu/slice_output.h"

namespace plat::sim {

namespace {

constexpr uint64_t kTagBytes = sizeof(PatternTag);
constexpr uint64_t kPieceBytesMax = 0xFFFF;
constexpr uint64_t kRecTileRows = 4;
constexpr uint64_t kRecTileWidth = 64;

// One splitmix64 step. It keeps no state, so the same seed, job and slice draw the same length
// whatever order the cores run in.
uint64_t mix(uint64_t value)
{
	value += 0x9E3779B97F4A7C15ull;
	value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
	value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
	return value ^ (value >> 31);
}

void put_word(BitPacker &packer, uint32_t word)
{
	for (int shift = 0; shift < 32; shift += 8)
		packer.put_byte(uint8_t(word >> shift));
}

void append_word(std::vector<uint8_t> &bytes, uint32_t word)
{
	for (int shift = 0; shift < 32; shift += 8)
		bytes.push_back(uint8_t(word >> shift));
}

// Chroma rows of a picture of ROWS luma rows.
uint64_t chroma_rows(uint32_t chroma_mode, uint64_t rows)
{
	switch (chroma_mode) {
	case 1:
		// Rounds up, so an odd height keeps its last row: 1079 luma rows have 540 chroma rows.
		return (rows + 1) / 2;
	case 2:
		return rows;
	default:
		// Callers skip a plane of zero rows, so the chroma address is not looked up for the other
		// modes.
		return 0;
	}
}

} // namespace

// The length counts bytes before escaping and is never less than the tag. With 1000 usable bytes,
// 50 percent gives 500; with 30 it gives 15, raised to 20. A fixed length is not limited by
// USABLE.
uint64_t PatternCore::slice_length(const ZvpuJob &job, int index, uint64_t usable) const
{
	switch (pattern_.length) {
	case ZvpuPattern::Length::fixed:
		return std::max(pattern_.bytes, kTagBytes);
	case ZvpuPattern::Length::share:
		return std::max(usable * pattern_.percent / 100, kTagBytes);
	case ZvpuPattern::Length::random:
		// Also guards the modulus below, which would be zero for 19 usable bytes and would wrap
		// for fewer.
		if (usable <= kTagBytes)
			return kTagBytes;
		// The seed starts at bit 40 and the job at bit 8, leaving the low eight bits to the slice
		// index. The added one makes the whole room reachable: 100 usable bytes give remainders 0
		// to 80, so lengths 20 to 100.
		return kTagBytes + mix(uint64_t(pattern_.seed) << 40 ^ uint64_t(job.number) << 8 ^
		                       uint64_t(index)) %
		                           (usable - kTagBytes + 1);
	}
	return kTagBytes;
}

// One CRC runs over luma and then chroma, taking WIDTH bytes of each row, so padding up to the
// pitch does not affect it. Chroma uses the luma width because its interleaved Cb and Cr bytes
// fill as many columns. An unreachable plane gives 0 and a violation.
uint32_t PatternCore::source_crc(uint32_t luma, uint32_t chroma, uint64_t pitch, uint64_t width,
                                 uint64_t rows, uint64_t chroma_rows, ZvpuJobResult &result)
{
	Crc32 crc;
	for (auto [plane, count] : {std::pair{luma, rows}, std::pair{chroma, chroma_rows}}) {
		if (count == 0)
			continue;
		// The last row needs only its visible bytes, so a plane may end at the window's edge
		// without its padding.
		const uint8_t *bytes = bus_.at(plane, (count - 1) * pitch + width);
		if (!bytes) {
			result.violations.push_back(bus_error(plane));
			return 0;
		}
		for (uint64_t row = 0; row < count; row++)
			crc.add(bytes + row * pitch, size_t(width));
	}
	return crc.value();
}

void PatternCore::fill_rec(const ZvpuJob &job, const SliceWords &slice, ZvpuJobResult &result)
{
	uint64_t pitch = slice.rec_pitch;
	uint64_t height = uint64_t(slice.height8) * 8;
	uint64_t first = uint64_t(slice.first_lcu_row) << slice.log2_lcu;
	// Past this test HEIGHT - FIRST cannot wrap.
	if (pitch == 0 || first >= height)
		return;
	// The last LCU row may hang over the picture: at height 1080 with 64-row LCUs, row 16 starts
	// at 1024 and keeps 56 rows.
	uint64_t rows = std::min(uint64_t(slice.slice_rows) << slice.log2_lcu, height - first);
	uint64_t chroma_first = slice.chroma_mode == 1 ? first / 2 : first;
	// The rec lies in 64x4 tiles: the pitch steps over four rows, and a core that codes a tile
	// column writes only its 64-pixel columns, so cores of one picture never share a byte.
	uint64_t tile_bytes = kRecTileWidth * kRecTileRows;
	uint64_t x0 = uint64_t(slice.tile_first_col) << slice.log2_lcu;
	uint64_t x1 = (uint64_t(slice.tile_first_col) + slice.tile_width) << slice.log2_lcu;
	// Columns round outwards to whole tiles of 256 bytes. With 64-pixel LCUs, first column 2 and
	// width 3 span pixels 128 to 320, hence bytes 512 to 1280 of each tile row.
	uint64_t lo = std::min(x0 / kRecTileWidth * tile_bytes, pitch);
	uint64_t hi = std::min((x1 + kRecTileWidth - 1) / kRecTileWidth * tile_bytes, pitch);
	if (lo >= hi)
		return;
	// With wavefront rows the cores share the slice's LCU rows, every NumCore-th each.
	uint64_t core_row = slice.wpp ? std::max(slice.core_first_row, slice.first_lcu_row) -
	                                        slice.first_lcu_row
	                              : 0;
	uint64_t cores = slice.wpp ? slice.num_core : 1;
	uint64_t lcu = uint64_t(1) << slice.log2_lcu;
	for (auto [plane, start, count, lcu_rows] :
	     {std::tuple{slice.rec_luma, first, rows, lcu},
	      std::tuple{slice.rec_chroma, chroma_first, chroma_rows(slice.chroma_mode, rows),
	                 chroma_rows(slice.chroma_mode, lcu)}}) {
		if (count == 0)
			continue;
		uint64_t first_tile_row = start / kRecTileRows;
		uint64_t end_tile_row = (start + count + kRecTileRows - 1) / kRecTileRows;
		for (uint64_t tile_row = first_tile_row; tile_row < end_tile_row; tile_row++) {
			// Maps a tile row back to its LCU row within the slice. With 64-row LCUs, four cores
			// and a slice starting at 0, tile row 40 is luma row 160, LCU row 2, and belongs to
			// the core whose offset is 2. Chroma divides by its own LCU height, so both planes of
			// an LCU row go to the same core.
			if ((tile_row * kRecTileRows - start) / lcu_rows % cores != core_row)
				continue;
			uint64_t address = plane + tile_row * pitch + lo;
			uint8_t *bytes = bus_.at(address, hi - lo);
			if (!bytes) {
				result.violations.push_back(bus_error(address));
				// One violation is enough for this plane; the loop still goes on to the other.
				break;
			}
			std::memset(bytes, uint8_t(job.number), size_t(hi - lo));
		}
	}
}

SliceStatistics PatternCore::statistics(const ZvpuJob &job, const SliceWords &slice, uint64_t bytes,
                                        ZvpuJobResult &result)
{
	SliceStatistics stats;
	uint64_t lcus = uint64_t(slice.tile_width) * slice.slice_rows;
	(slice.slice_type == 2 ? stats.lcu_intra : stats.lcu_inter) = uint32_t(lcus);
	stats.coefficients = uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
	uint64_t width = uint64_t(slice.width8) * 8;
	uint64_t height = uint64_t(slice.height8) * 8;
	uint64_t x0 = uint64_t(slice.tile_first_col) << slice.log2_lcu;
	uint64_t first = uint64_t(slice.first_lcu_row) << slice.log2_lcu;
	// Keeps the subtractions below from wrapping; the LCU and coefficient counts are returned with
	// no error sums.
	if (slice.src_pitch == 0 || x0 >= width || first >= height)
		return stats;
	uint64_t columns = std::min(uint64_t(slice.tile_width) << slice.log2_lcu, width - x0);
	uint64_t rows = std::min(uint64_t(slice.slice_rows) << slice.log2_lcu, height - first);
	uint64_t chroma_first = slice.chroma_mode == 1 ? first / 2 : first;
	for (auto [plane, start, count] :
	     {std::tuple{slice.src_luma, first, rows},
	      std::tuple{slice.src_chroma, chroma_first, chroma_rows(slice.chroma_mode, rows)}}) {
		if (count == 0)
			continue;
		// X0 is not halved for chroma, as a Cb and Cr pair takes the two bytes of two luma
		// columns.
		uint64_t address = plane + start * slice.src_pitch + x0;
		const uint8_t *src = bus_.at(address, (count - 1) * slice.src_pitch + columns);
		if (!src) {
			result.violations.push_back(bus_error(address));
			continue;
		}
		for (uint64_t row = 0; row < count; row++)
			for (uint64_t x = 0; x < columns; x++) {
				// Only the low byte of the job number counts, as in the rec. Job 0x105 stands for
				// sample 5, so a source sample of 200 adds 195 to the SAD and 38025 to the SSE.
				int64_t diff = int64_t(src[row * slice.src_pitch + x]) -
				               int64_t(uint8_t(job.number));
				stats.sse += uint64_t(diff * diff);
				stats.sad += uint64_t(diff < 0 ? -diff : diff);
			}
	}
	return stats;
}

void PatternCore::write_piece_sizes(const SliceWords &slice, uint64_t bytes, ZvpuJobResult &result)
{
	if (slice.stream_sizes == 0)
		return;
	if (slice.wpp && slice.slice_size == 0) {
		// One word per row the core coded, its bytes shared out evenly.
		uint64_t count = core_rows(slice).size();
		std::vector<uint64_t> sizes;
		// The first rows take the remainder: 1003 bytes over four rows give 251, 251, 251 and 250,
		// so the sizes add up to BYTES.
		for (uint64_t row = 0; row < count; row++)
			sizes.push_back(bytes / count + (row < bytes % count ? 1 : 0));
		write_row_sizes(bus_, slice, sizes, result);
		return;
	}
	uint64_t rows = slice.slice_rows;
	// The number of words the table may take, which bounds the pieces and decides whether an end
	// word fits.
	uint64_t room = slice.lcu_columns() * rows / slice.num_core + 32;
	// Without a size limit there are enough pieces to keep each within 16 bits, and at least one
	// per LCU row unless there are fewer bytes than rows. So 200000 bytes over three rows make
	// four pieces of 50000.
	uint64_t pieces = 0;
	if (bytes > 0 && slice.slice_size != 0)
		pieces = std::min((bytes + slice.slice_size - 1) / slice.slice_size, room);
	else if (bytes > 0)
		pieces = std::min(std::max((bytes + kPieceBytesMax - 1) / kPieceBytesMax,
		                           std::min(rows, bytes)),
		                  room);
	std::vector<uint32_t> entries;
	for (uint64_t piece = 0; piece < pieces; piece++) {
		uint64_t count = bytes / pieces + (piece < bytes % pieces ? 1 : 0);
		// Spreads the pieces over the rows in order: four pieces over three rows fall on rows 0,
		// 0, 1 and 2.
		uint64_t row = slice.first_lcu_row + piece * rows / pieces;
		// Size in the low 16 bits, tile column in the next eight, LCU row in the top eight. The
		// cap and the masks keep a field from spilling into its neighbour.
		entries.push_back(uint32_t(std::min(count, kPieceBytesMax)) |
		                  (slice.tile_first_col & 0xff) << 16 | uint32_t(row & 0xff) << 24);
	}
	// A zero word ends a table that is not full; an empty slice writes just that word.
	if (pieces < room)
		entries.push_back(0);
	uint8_t *area = bus_.at(slice.stream_sizes, entries.size() * 4);
	if (!area) {
		result.violations.push_back(bus_error(slice.stream_sizes));
		return;
	}
	std::memcpy(area, entries.data(), entries.size() * 4);
}

// Covers the whole picture rather than the slice, so cores that read the same source hand over
// equal values.
uint32_t PatternCore::picture_crc(const SliceWords &slice, ZvpuJobResult &result)
{
	uint64_t width = uint64_t(slice.width8) * 8;
	uint64_t height = uint64_t(slice.height8) * 8;
	return source_crc(slice.src_luma, slice.src_chroma, slice.src_pitch, width, height,
	                  chroma_rows(slice.chroma_mode, height), result);
}

SliceOutput PatternCore::write_tagged(const ZvpuJob &job, const SliceWords &slice, int index,
                                      const PatternTag &tag)
{
	uint64_t length = slice_length(job, index, usable_room(slice));
	BitPacker packer;
	// Without CABAC the slice data need not start on a byte boundary, so the header's leftover
	// bits go in ahead of the tag. They are not counted in LENGTH.
	if (!slice.cabac && slice.hdr_tail_bits)
		packer.put_bits(slice.hdr_tail_data & ((1u << slice.hdr_tail_bits) - 1),
		                int(slice.hdr_tail_bits));
	for (uint32_t word : {tag.magic, tag.job, tag.slice, tag.list, tag.source_crc})
		put_word(packer, word);
	// Filler byte k holds k modulo 256, starting at 20 after the tag, so a lost or shifted byte
	// shows.
	for (uint64_t k = kTagBytes; k < length; k++)
		packer.put_byte(uint8_t(k));
	return write_slice_data(bus_, slice, packer.finish());
}

// The first step of a two-step slice codes the LCU rows r with r mod cores = its core: cores of one
// picture never write the same rec bytes, and their statistics add up to the slice's.
SliceStatistics PatternCore::code_own_rows(const ZvpuJob &job, const SliceWords &slice,
                                           ZvpuJobResult &result)
{
	SliceStatistics sum;
	uint64_t end = uint64_t(slice.first_lcu_row) + slice.slice_rows;
	for (uint64_t row = slice.first_lcu_row; row < end; row++) {
		// Counts rows from the top of the picture, not of the slice: with two cores and rows 3 to
		// 6, core 0 takes 4 and 6, core 1 takes 3 and 5.
		if (row % slice.num_core != slice.core_index)
			continue;
		// A copy cut to one row lets the whole-slice helpers serve here. Zero bytes are passed
		// because this step writes no stream, so the coefficients stay zero.
		SliceWords own = slice;
		own.first_lcu_row = uint32_t(row);
		own.slice_rows = 1;
		fill_rec(job, own, result);
		sum += statistics(job, own, 0, result);
	}
	return sum;
}

void PatternCore::hand_over(const ZvpuJob &job, const SliceWords &slice, int index,
                            ZvpuJobResult &result)
{
	PatternHandover record = {kPatternHandoverMagic, job.number, uint32_t(index),
	                          slice.core_index, picture_crc(slice, result)};
	// Here the address is this core's own slot, whereas the second step takes its address as the
	// start of the area and adds the core's offset.
	uint8_t *slot = bus_.at(slice.handover, sizeof record);
	if (!slot) {
		result.violations.push_back(bus_error(slice.handover));
		return;
	}
	std::memcpy(slot, &record, sizeof record);
}

// The slice every core's first step handed over, tagged with the slice's number and source CRC.
SliceOutput PatternCore::code_second_step(const ZvpuJob &job, const SliceWords &slice, int index,
                                          ZvpuJobResult &result)
{
	if (!slice_window_valid(bus_, slice, result) || slice.stream_room == 0)
		return {0, true};
	PatternHandover first{};
	for (uint32_t core = 0; core < slice.num_core; core++) {
		uint64_t address = uint64_t(slice.handover) + uint64_t(core) * kHandoverSlotBytes;
		const uint8_t *slot = bus_.at(address, sizeof(PatternHandover));
		if (!slot) {
			result.violations.push_back(bus_error(address));
			return {0, true};
		}
		PatternHandover record;
		std::memcpy(&record, slot, sizeof record);
		// Core 0's record is the reference: the others must name the same slice and source CRC,
		// and each must carry the number of the core whose slot it lies in.
		if (core == 0)
			first = record;
		if (record.magic != kPatternHandoverMagic || record.core != core ||
		    record.slice != first.slice || record.source_crc != first.source_crc) {
			result.violations.push_back(
			        "second step of a slice the first step of core " +
			        std::to_string(core) + " did not hand over");
			// Nothing to write: reported as a cut slice, never as an empty one.
			return {0, true};
		}
	}
	// The slice number and CRC come from the first step, the job and list from this one; INDEX
	// only affects a random length. The rec and statistics were the first step's work.
	return write_tagged(
	        job, slice, index,
	        {kPatternTagMagic, job.number, first.slice, job.list, first.source_crc});
}

SliceOutput PatternCore::code_slice(const ZvpuJob &job, const SliceWords &slice, int index,
                                    ZvpuJobResult &result)
{
	if (job.step == ZvpuStep::second)
		return code_second_step(job, slice, index, result);
	// Comes before the window check, since a first step writes no stream and needs no room for
	// one.
	if (slice.two_step()) {
		hand_over(job, slice, index, result);
		return {0, false, code_own_rows(job, slice, result)};
	}
	// With nowhere to write, the size table is still ended and the slice reported as cut; the rec
	// is left untouched.
	if (!slice_window_valid(bus_, slice, result) || slice.stream_room == 0) {
		write_piece_sizes(slice, 0, result);
		return {0, true};
	}

	PatternTag tag = {kPatternTagMagic, job.number, uint32_t(index), job.list,
	                  picture_crc(slice, result)};
	SliceOutput output = write_tagged(job, slice, index, tag);
	fill_rec(job, slice, result);
	write_piece_sizes(slice, output.bytes, result);
	output.statistics = statistics(job, slice, output.bytes, result);
	return output;
}

void PatternCore::code_jpeg(const ZvpuJob &job, ZvpuJobResult &result)
{
	const auto &words = job.jpeg_words;
	if (!jpeg_window_valid(bus_, words, result))
		return;
	// Both sizes are stored less one: 0x077F0437 means 1920 by 1080.
	uint64_t width = (words[1] >> 16) + 1;
	uint64_t height = (words[1] & 0xffff) + 1;
	uint32_t crc = source_crc(words[4], words[5], words[3] & 0xffff, width, height,
	                          chroma_rows(words[0] & 3, height), result);
	// The JPEG start and end markers enclose the five tag words, 24 bytes in all. The slice word
	// is 0, and a source that could not be read leaves a CRC of 0 while the file is still written.
	std::vector<uint8_t> picture = {0xFF, 0xD8};
	for (uint32_t word : {kPatternTagMagic, job.number, 0u, words[7], crc})
		append_word(picture, word);
	picture.push_back(0xFF);
	picture.push_back(0xD9);
	write_jpeg_file(bus_, words, picture, result);
}

} // namespace plat::sim

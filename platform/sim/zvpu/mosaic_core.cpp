/*
 * Codes one slice of a job with the mosaic coder, or hands it to the fallback core when not_coded
 * gives a reason. code_slice checks the stream window, maps the planes, condenses the slice words
 * into a MosaicSlice and has the HEVC, CABAC or CAVLC coder fill a bit packer, whose bytes then go
 * to the stream. Faults are gathered in result.violations; a bad window or plane ends the slice,
 * while an unreadable scaling table does not.
 */
#include "platform/sim/zvpu/mosaic_core.h"

#include <algorithm>
#include <utility>

#include "platform/sim/zvpu/avc_cabac.h"
#include "platform/sim/zvpu/avc_cavlc.h"
#include "platform/sim/zvpu/content_activity.h"
#include "platform/sim/zvpu/escaped_stream.h"
#include "platform/sim/zvpu/hevc_mosaic.h"
#include "platform/sim/zvpu/hevc_wavefront.h"
#include "platform/sim/zvpu/slice_output.h"

namespace plat::sim {

namespace {

constexpr uint32_t kAvc = 0;
constexpr uint32_t kHevc = 1;
constexpr uint32_t kLog2Macroblock = 4;
constexpr uint32_t kChroma420 = 1;
constexpr uint32_t kMosaicCoreSliceI = 2;
// The scaling table's place in the EP1 area, and the AVC 4x4 lists' first words in it.
constexpr uint64_t kScalingTable = 256;
constexpr uint64_t kAvcList4x4Word = 32;
constexpr int kAvcLists4x4 = 6;

// Why the mosaic coder cannot code SLICE; null when it can.
const char *not_coded(const SliceWords &slice)
{
	// HEVC has a check of its own and AVC must use 16x16 macroblocks; the tests from the chroma
	// mode on hold for both. The text returned completes the violation code_slice writes.
	if (slice.codec == kHevc) {
		if (const char *missing = hevc_not_coded(slice))
			return missing;
	} else if (slice.codec != kAvc) {
		return "only HEVC and AVC slices";
	} else if (slice.log2_lcu != kLog2Macroblock) {
		return "only 16x16 macroblocks";
	}
	if (slice.chroma_mode != kChroma420)
		return "only 4:2:0 pictures";
	if (slice.slice_type > kMosaicCoreSliceI)
		return "only I, P and B slices";
	if (slice.dependent_slices)
		return "no dependent slice segments";
	if (slice.slice_size != 0)
		return "no slices cut by size";
	return nullptr;
}

} // namespace

std::optional<MosaicPlanes> MosaicCore::map_planes(const SliceWords &slice, ZvpuJobResult &result)
{
	MosaicPlanes planes;
	planes.width = slice.width8 * 8;
	planes.height = slice.height8 * 8;
	uint64_t lcu = uint64_t(1) << slice.log2_lcu;
	uint64_t coded_width = slice.lcu_columns() * lcu;
	// Rec and reference planes hold whole coding blocks: with 64x64 blocks a height of 1080 takes
	// 17 rows, 1088 lines. The source is mapped at the picture's own size.
	uint64_t coded_height = (planes.height + lcu - 1) / lcu * lcu;
	uint64_t chroma_width = (planes.width + 1) / 2 * 2;
	// The rec pitch counts the bytes of a whole row of tiles, so its least value is the coded
	// width rounded up to whole tiles, times kTileRows.
	if (slice.src_pitch < planes.width || slice.rec_pitch < (coded_width + kTileWidth - 1) /
	                                                                kTileWidth * kTileWidth *
	                                                                kTileRows) {
		result.violations.push_back("source or rec pitch below the picture's width");
		return std::nullopt;
	}
	bool mapped = true;
	// A failed plane does not end the mapping, so each bad address is reported before the slice is
	// given up.
	auto map = [&](SamplePlane &plane, uint32_t address, bool tiled, uint64_t pitch,
	               uint64_t width, uint64_t rows) {
		plane = {nullptr, pitch, tiled};
		plane.data = bus_.at(address, SamplePlane::extent(tiled, pitch, width, rows));
		if (!plane.data) {
			result.violations.push_back(bus_error(address));
			mapped = false;
		}
	};
	map(planes.src_luma, slice.src_luma, false, slice.src_pitch, planes.width, planes.height);
	map(planes.src_chroma, slice.src_chroma, false, slice.src_pitch, chroma_width,
	    (planes.height + 1) / 2);
	map(planes.rec_luma, slice.rec_luma, true, slice.rec_pitch, coded_width, coded_height);
	map(planes.rec_chroma, slice.rec_chroma, true, slice.rec_pitch, coded_width,
	    coded_height / 2);
	if (slice.slice_type != kMosaicCoreSliceI) {
		uint32_t luma[2] = {slice.ref_a_luma, slice.ref_b_luma};
		uint32_t chroma[2] = {slice.ref_a_chroma, slice.ref_b_chroma};
		// With a single reference, a swap would put the absent B address into the only slot that
		// is mapped.
		if (overrides_.swap_references && slice.ref_b_present) {
			std::swap(luma[0], luma[1]);
			std::swap(chroma[0], chroma[1]);
		}
		for (size_t ref = 0; ref < (slice.ref_b_present ? 2u : 1u); ref++) {
			map(planes.ref_luma[ref], luma[ref], true, slice.rec_pitch, coded_width,
			    coded_height);
			map(planes.ref_chroma[ref], chroma[ref], true, slice.rec_pitch, coded_width,
			    coded_height / 2);
		}
	}
	if (!mapped)
		return std::nullopt;
	return planes;
}

MosaicSlice MosaicCore::slice_setup(const SliceWords &slice, ZvpuJobResult &result)
{
	MosaicSlice setup;
	setup.type = slice.slice_type;
	// Words out of range are brought to the nearest limit here and for the chroma offsets, without
	// a violation.
	setup.qp = int(std::min<uint32_t>(slice.slice_qp, 51));
	setup.chroma_qp_offset = {std::clamp(slice.cb_pic_qp_offset, -12, 12),
	                          std::clamp(slice.cr_pic_qp_offset, -12, 12)};
	if (slice.scaling_lists && slice.codec == kAvc) {
		for (int list = 0; list < kAvcLists4x4; list++) {
			// Each list takes 4 words and only its first byte is read: list 2 starts 256 + (32 +
			// 8) * 4 = 416 bytes into EP1.
			uint64_t address = uint64_t(slice.ep1) + kScalingTable +
			                   (kAvcList4x4Word + 4 * uint64_t(list)) * 4;
			const uint8_t *weight = bus_.at(address, 1);
			if (!weight) {
				result.violations.push_back(bus_error(address));
				break;
			}
			// A zero weight would make every level rebuild to nothing.
			setup.dc_weight[size_t(list)] = std::max<int>(*weight, 1);
		}
	}
	setup.transform_8x8 = slice.transform_8x8;
	setup.cabac_init_idc = slice.cabac_init_idc;
	setup.num_ref_idx_l0_minus1 = slice.num_ref_idx_l0_minus1;
	setup.num_ref_idx_l1_minus1 = slice.num_ref_idx_l1_minus1;
	setup.ref_idx = {slice.ref_idx_a, slice.ref_idx_b};
	setup.ref_b_present = slice.ref_b_present;
	setup.rotate_b = overrides_.rotate_b;
	setup.lcu_columns = uint32_t(slice.lcu_columns());
	uint32_t lcu = 1u << slice.log2_lcu;
	setup.lcu_rows = (slice.height8 * 8 + lcu - 1) / lcu;
	setup.first_row = slice.first_lcu_row;
	setup.rows = slice.slice_rows;
	setup.columns = setup.lcu_columns;
	if (slice.tiles && slice.codec == kHevc) {
		// Limiting the first column beforehand keeps the subtraction from wrapping: of 30 columns,
		// a tile at 20 with width 16 gets 10, and one at 40 gets none.
		setup.first_column = std::min(slice.tile_first_col, setup.lcu_columns);
		setup.columns = std::min(slice.tile_width, setup.lcu_columns - setup.first_column);
		setup.tile_follows = slice.not_last_core;
	}
	return setup;
}

SliceOutput MosaicCore::code_slice(const ZvpuJob &job, const SliceWords &slice, int index,
                                   ZvpuJobResult &result)
{
	// Done before any check can return, so the first slice reports it even when the fallback codes
	// that slice.
	if (index == 0)
		result.implied = implied_row(slice, implied_params(slice, overrides_));
	if (const char *missing = not_coded(slice)) {
		result.violations.push_back(std::string("mosaic core codes ") + missing);
		return fallback_.code_slice(job, slice, index, result);
	}
	if (!slice_window_valid(bus_, slice, result) || slice.stream_room == 0)
		return {0, true};
	std::optional<MosaicPlanes> planes = map_planes(slice, result);
	if (!planes)
		return {0, true};
	BitPacker bits;
	SliceStatistics stats;
	std::vector<uint64_t> row_ends;
	MosaicSlice setup = slice_setup(slice, result);
	const double activity = size_model_.content ? slice_activity(slice, *planes) : 0.0;
	if (slice.codec == kHevc) {
		// Stays null without scaling lists and also when the table is off the bus; the slice is
		// coded either way.
		const uint8_t *table = nullptr;
		if (slice.scaling_lists) {
			uint64_t address = uint64_t(slice.ep1) + kScalingTable;
			table = bus_.at(address, kHevcScalingTableBytes);
			if (!table)
				result.violations.push_back(bus_error(address));
		}
		HevcTools tools =
		        hevc_tools(slice, implied_params(slice, overrides_), overrides_, table);
		code_hevc_slice(setup, tools, *planes, bits, stats, row_ends);
	} else {
		// These bits go in first, so the slice data follows them without a gap. The mask is built
		// in 64 bits so that a count of 32 still works; a count of 5 gives 0x1F.
		if (slice.hdr_tail_bits)
			bits.put_bits(slice.hdr_tail_data &
			                      uint32_t((uint64_t(1) << slice.hdr_tail_bits) - 1),
			              int(slice.hdr_tail_bits));
		if (slice.cabac)
			code_avc_cabac_slice(setup, *planes, bits, stats);
		else
			code_avc_cavlc_slice(setup, *planes, bits, stats);
	}
	std::vector<uint8_t> rbsp = bits.finish();
	SliceOutput output = write_slice_data(bus_, slice, rbsp,
	                                      modelled_slice_bytes(size_model_, slice, activity));
	output.statistics = stats;
	result.predictions += stats.predictions;
	if (slice.wpp) {
		// The row ends describe the coded data, but the size model also has a say in what is
		// written, so the sizes are fitted to the bytes reported.
		std::vector<uint64_t> sizes = substream_bytes(rbsp, row_ends);
		fit_row_sizes(sizes, output.bytes);
		write_row_sizes(bus_, slice, sizes, result);
	}
	return output;
}

} // namespace plat::sim

// Channels with written parameter sets, and the slice units the header writers put into a
// stream, taken apart as a decoder does, for the slice-header tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding_ops.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"
#include "tests/vov/video/alcodec/support/header_trace.h"

namespace alcodec_test {

struct HdrChannel {
	TSliceHdrChan chan;
	// The SPS as the library built it.
	std::shared_ptr<const AL_TSps> sps_set;
	// HEVC only.
	std::vector<uint8_t> vps_rbsp;
	std::vector<uint8_t> sps_rbsp;
	std::vector<uint8_t> pps_rbsp;
	Trace sps;
	Trace pps;
};

// Changes to a channel's settings before its parameter sets are written.
using SettingsAdjust = std::function<void(TEncSettings &)>;

// An AVC High channel of WIDTH x HEIGHT with NUM_REF references and the channel's default
// settings, its POC LSB POC_BITS long (4 to 16) and the chroma QP offsets CB_OFFSET and
// CR_OFFSET, then ADJUST's changes.
std::unique_ptr<HdrChannel> avc_hdr_channel(uint32_t entropy_mode, int num_ref, int poc_bits = 10,
                                            int width = 1920, int height = 1080, int cb_offset = 0,
                                            int cr_offset = 0, const SettingsAdjust &adjust = {});
// An HEVC Main channel; TOOLS and PPS_BITS are or-ed into the settings' eEncTools and uPpsParam,
// SPS_BITS into uSpsParam; when tiles are on, TILE_COLUMNS columns over the channel's slices as
// the channel manager would cut them; then ADJUST's changes.
std::unique_ptr<HdrChannel> hevc_hdr_channel(int num_ref, uint32_t tools, uint32_t pps_bits,
                                             uint32_t sps_bits, int tile_columns = 1,
                                             const SettingsAdjust &adjust = {});

// One unit found in a stream: its start code, header and RBSP.
struct Unit {
	bool zero_byte;
	std::vector<uint8_t> header;
	std::vector<uint8_t> rbsp;
	int nal_unit_type;
};

// The units of BYTES, which must hold nothing but units.
std::vector<Unit> split_units(const std::vector<uint8_t> &bytes, int codec);

// A stream buffer with the header room in front of the slice offset.
struct Stream {
	std::vector<uint8_t> bytes = std::vector<uint8_t>(2048, 0xEE);
	int32_t offset = 1024;

	TSliceHdrDest dest(int32_t min_offset = 0)
	{
		return TSliceHdrDest{bytes.data(), offset, min_offset, int32_t(bytes.size())};
	}
	// The SIZE bytes in front of the offset.
	std::vector<uint8_t> front(int32_t size) const
	{
		return {bytes.begin() + offset - size, bytes.begin() + offset};
	}
};

// Bytes holding BITS bits: BYTES then the low TAIL_BITS of TAIL, zero-padded.
std::vector<uint8_t> with_tail(std::vector<uint8_t> bytes, uint32_t tail, int tail_bits);

} // namespace alcodec_test

/*
 * Builds channels for slice-header tests and takes written streams apart again. Each channel maker
 * adjusts default settings, generates the parameter sets, writes them to RBSP bytes and traces
 * those bytes back, then fills the slice header writer's channel record from the same settings, so
 * that headers and parameter sets agree. For the other direction, split_units cuts a byte stream
 * at its start codes and removes the escapes, and with_tail builds expected bytes that end within
 * a byte.
 */
#include "tests/vov/video/alcodec/support/slice_hdr_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding.h"
#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding_ops.h"
#include "src/vov/video/alcodec/lib_encode/avc_enc_utils.h"
#include "src/vov/video/alcodec/lib_encode/hevc_enc_utils.h"
#include "src/vov/video/alcodec/lib_encode/param_sets_update.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_tiles.h"
#include "tests/vov/video/alcodec/support/param_sets_support.h"

namespace alcodec_test {

namespace {

// Fields not assigned here stay zero from the memset. The reference count is kept to 4 bits and
// or-ed in twice, at bits 4 and 8: 2 references add 0x220 to the PPS word.
void fill_chan(TSliceHdrChan &chan, const TEncChanParam &ch, int num_ref)
{
	std::memset(&chan, 0, sizeof(chan));
	chan.iLayerID = 0;
	chan.uMaxCuSize = ch.uMaxCuSize;
	chan.uSpsParam = ch.uSpsParam;
	uint32_t r = uint32_t(num_ref) & 0xF;
	chan.uPpsParam = ch.uPpsParam | (r << 4) | (r << 8);
	chan.eEncTools = ch.eEncTools;
	chan.eEntropyMode = uint8_t(ch.eEntropyMode);
	chan.uParamSetId = 0;
	chan.iBetaOffset = ch.iBetaOffset;
	chan.iTcOffset = ch.iTcOffset;
	chan.uNumCore = 1;
}

// The tile grid of TILE_COLUMNS columns the way the library makes it: the channel manager cuts
// the columns on 64-pixel bounds and lists them, with the slices' rows, in each picture's
// status, from which the PPS takes them.
void set_tile_grid(THevcPps &pps, const TEncSettings &settings, const TEncChanParam &ch,
                   int tile_columns)
{
	auto ctx = std::make_unique<TChannelCtx>();
	ctx->tChanParam = ch;
	// The core count stands in for the column count, as the columns are cut per core.
	ctx->tChanParam.uNumCore = uint8_t(tile_columns);
	ctx->iIpCoresCount = tile_columns;
	SetTileOffsets(ctx.get());
	TEncPicStatus status{};
	alcodec::write_tile_grid(ctx.get(), &status);
	// The status carries the whole QP and the PPS its difference from 26, so an init_qp_minus26 of
	// 4 becomes 30. Both this and the depth below come from the PPS itself, so the update is
	// handed the values already there.
	status.uFrameInfoValue = uint16_t(26 + pps.init_qp_minus26);
	status.uCuQpDeltaDepth = pps.diff_cu_qp_delta_depth;
	TEncRequestBytes req{};
	AL_HEVC_UpdatePps(&pps, &settings, &status, &req, 0);
}

} // namespace

std::unique_ptr<HdrChannel> avc_hdr_channel(uint32_t entropy_mode, int num_ref, int poc_bits,
                                            int width, int height, int cb_offset, int cr_offset,
                                            const SettingsAdjust &adjust)
{
	TEncSettings settings = avc_settings(AL_PROFILE_AVC_HIGH);
	settings.tChParam[0].iCbPicQpOffset = int8_t(cb_offset);
	settings.tChParam[0].iCrPicQpOffset = int8_t(cr_offset);
	settings.tChParam[0].uEncWidth = uint16_t(width);
	settings.tChParam[0].uEncHeight = uint16_t(height);
	settings.tChParam[0].eEntropyMode = entropy_mode;
	uint32_t &sps_bits = settings.tChParam[0].uSpsParam;
	// The low four bits hold the length less 1, so 10 bits are stored as 9 and 16 as 15. The old
	// value is cleared first, or its bits would mix with the new ones.
	sps_bits = (sps_bits & ~0xFu) | uint32_t(poc_bits - 1);
	// Called after the function's own values, which it may therefore override, and before anything
	// is generated from the settings.
	if (adjust)
		adjust(settings);
	auto out = std::make_unique<HdrChannel>();
	auto sps = std::make_unique<AL_TSps>();
	auto pps = std::make_unique<AL_TPps>();
	AL_AVC_GenerateSPS(&sps->AvcSPS, &settings, num_ref, 0);
	// The PPS is generated from the SPS, and its trace below likewise needs the SPS trace, so the
	// SPS comes first both times.
	AL_AVC_GeneratePPS(&pps->AvcPPS, &settings, num_ref, &sps->AvcSPS);
	const TRbspEncodingOps *ops = AL_GetAvcRbspWriter();
	out->sps_rbsp = rbsp_of([&](TBitStreamLite *bs) { ops->writeSps(bs, sps.get(), 0); });
	out->pps_rbsp = rbsp_of([&](TBitStreamLite *bs) { ops->writePps(bs, pps.get()); });
	out->sps = trace_avc_sps(out->sps_rbsp);
	out->pps = trace_avc_pps(out->pps_rbsp, out->sps);
	fill_chan(out->chan, settings.tChParam[0], num_ref);
	out->sps_set = std::move(sps);
	return out;
}

std::unique_ptr<HdrChannel> hevc_hdr_channel(int num_ref, uint32_t tools, uint32_t pps_bits,
                                             uint32_t sps_bits, int tile_columns,
                                             const SettingsAdjust &adjust)
{
	TEncSettings settings = hevc_settings(AL_PROFILE_HEVC_MAIN);
	TEncChanParam &ch = settings.tChParam[0];
	// Or-ing can only add bits to the defaults; a test that needs one cleared has to do it in
	// adjust. As ch refers into settings, such changes show through it below.
	ch.eEncTools |= tools;
	ch.uPpsParam |= pps_bits;
	ch.uSpsParam |= sps_bits;
	if (adjust)
		adjust(settings);
	auto out = std::make_unique<HdrChannel>();
	auto sps = std::make_unique<AL_TSps>();
	auto pps = std::make_unique<AL_TPps>();
	AL_HEVC_GenerateSPS(&sps->HevcSPS, &settings, &ch, num_ref, 0, 0);
	AL_HEVC_GeneratePPS(&pps->HevcPPS, &settings, &ch, num_ref, 0);
	// The grid has to be in the PPS before it is written. Without the tiles flag tile_columns has
	// no effect.
	if (pps->HevcPPS.tiles_enabled_flag)
		set_tile_grid(pps->HevcPPS, settings, ch, tile_columns);
	THevcVps vps;
	AL_HEVC_GenerateVPS(&vps, &ch, num_ref);
	const TRbspEncodingOps *ops = AL_GetHevcRbspWriter();
	out->vps_rbsp = rbsp_of([&](TBitStreamLite *bs) { ops->writeVps(bs, &vps); });
	out->sps_rbsp = rbsp_of([&](TBitStreamLite *bs) { ops->writeSps(bs, sps.get(), 0); });
	out->pps_rbsp = rbsp_of([&](TBitStreamLite *bs) { ops->writePps(bs, pps.get()); });
	out->sps = trace_hevc_sps(out->sps_rbsp);
	out->pps = trace_hevc_pps(out->pps_rbsp, out->sps);
	fill_chan(out->chan, ch, num_ref);
	out->sps_set = std::move(sps);
	return out;
}

std::vector<Unit> split_units(const std::vector<uint8_t> &bytes, int codec)
{
	// Escaped payloads hold no 00 00 01, so every one found is a start code.
	std::vector<size_t> starts;
	for (size_t i = 0; i + 2 < bytes.size(); ++i)
		if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)
			starts.push_back(i);
	// Tells whether a start code has the four-byte form, with one more zero in front.
	auto zero_before = [&](size_t k) { return starts[k] > 0 && bytes[starts[k] - 1] == 0; };
	std::vector<Unit> units;
	// The first start code may sit at 0, or at 1 when a zero byte precedes it; other leading bytes
	// fail the test and give no units.
	if (starts.empty() || starts[0] != (zero_before(0) ? 1u : 0u)) {
		ADD_FAILURE() << "the bytes do not begin with a start code";
		return units;
	}
	size_t header = codec == 0 ? 1 : 2;
	for (size_t k = 0; k < starts.size(); ++k) {
		Unit unit{};
		unit.zero_byte = zero_before(k);
		size_t at = starts[k] + 3;
		// A unit ends where the next start code begins, and that code's extra zero byte belongs to
		// the next unit.
		size_t end = k + 1 < starts.size() ? starts[k + 1] - (zero_before(k + 1) ? 1 : 0)
		                                   : bytes.size();
		unit.header.assign(bytes.begin() + long(at), bytes.begin() + long(at + header));
		// AVC keeps the type in the low 5 bits of a one-byte header, so 0x67 gives 7; HEVC keeps
		// it above the lowest bit of the first of two bytes, so 0x42 gives 33.
		unit.nal_unit_type = codec == 0 ? unit.header[0] & 31 : unit.header[0] >> 1;
		int zeros = 0;
		for (size_t i = at + header; i < end; ++i) {
			// A 3 after two zeros is an escape and is dropped, and the zero count starts again: 00
			// 00 03 01 becomes 00 00 01.
			if (zeros >= 2 && bytes[i] == 3) {
				zeros = 0;
				continue;
			}
			unit.rbsp.push_back(bytes[i]);
			zeros = bytes[i] == 0 ? zeros + 1 : 0;
		}
		units.push_back(unit);
	}
	return units;
}

// Tail bits go in from the highest to the lowest, each new byte filled from its top: a tail of 5
// in 3 bits appends 0xA0. With no tail bits nothing is added.
std::vector<uint8_t> with_tail(std::vector<uint8_t> bytes, uint32_t tail, int tail_bits)
{
	int bit = 0;
	for (int i = tail_bits - 1; i >= 0; --i, ++bit) {
		if (bit % 8 == 0)
			bytes.push_back(0);
		bytes.back() = uint8_t(bytes.back() | (((tail >> i) & 1) << (7 - bit % 8)));
	}
	return bytes;
}

} // namespace alcodec_test

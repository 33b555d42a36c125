// Writes the first access unit of channels made from the default settings, one file per row into
// the directory given as argument, for sections_stream_test.py: the IDR sections the codec
// operations write (delimiter, parameter sets, SEI), an I-slice header written here from the same
// parameter sets in front of placeholder slice data, and 200 bytes of filler. Prints one line per
// row: name, file, then the values the headers must carry (key=value).
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common/default_scaling_lists.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_common/zig_zag.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_hw_scaling_list.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_encode/encoder_ops.h"
#include "src/vov/video/alcodec/lib_encode/nal_writer.h"
#include "src/vov/video/alcodec/lib_encode/param_sets_update.h"
#include "tests/vov/video/alcodec/lib_encode/hw_scaling_table_reader.h"

namespace {

// Turns each row's settings into a playable access unit by standing in for the encoder hardware. A
// row starts from the defaults, applies its change and lets the codec's operations build the
// parameter sets; only then can the slice header be written, since its fields depend on them. The
// slice and a record of where it lies go into a stream buffer, generateSections adds the other
// units around it, and the listed sections are copied to the file in order. The scaling lists in
// the hardware's layout go to a second file beside it.
constexpr uint32_t kBufferSize = 16384;
constexpr int kSliceDataBytes = 64;

struct Row {
	const char *name;
	AL_EProfile profile;
	// May be empty, which leaves the defaults for the profile.
	std::function<void(TEncSettings &)> tweak;
};

// Fields are written in the order of the H.264 slice header, the optional ones just when the
// parameter sets announce them. A parser goes by the same flags, so one field too many or too few
// would shift everything after it.
void put_avc_slice_header(TBitStreamLite *bs, const TEncCtx &ctx)
{
	const TAvcSps &sps = ctx.tLayerCtx[0].tHls.sps.AvcSPS;
	const TAvcPps &pps = ctx.tLayerCtx[0].tHls.pps.AvcPPS;
	AL_BitStreamLite_PutUE(bs, 0); // first_mb_in_slice
	AL_BitStreamLite_PutUE(bs, 7); // slice_type: I, all slices
	AL_BitStreamLite_PutUE(bs, pps.pic_parameter_set_id);
	AL_BitStreamLite_PutU(bs, uint8_t(sps.log2_max_frame_num_minus4 + 4), 0);
	AL_BitStreamLite_PutUE(bs, 0); // idr_pic_id
	if (sps.pic_order_cnt_type == 0)
		AL_BitStreamLite_PutU(bs, uint8_t(sps.log2_max_pic_order_cnt_lsb_minus4 + 4), 0);
	AL_BitStreamLite_PutU(bs, 1, 0); // no_output_of_prior_pics_flag
	AL_BitStreamLite_PutU(bs, 1, 0); // long_term_reference_flag
	AL_BitStreamLite_PutSE(bs, 0);   // slice_qp_delta
	// The value 1 turns the filter off, so no offset fields follow it.
	if (pps.deblocking_filter_control_present_flag)
		AL_BitStreamLite_PutUE(bs, 1); // disable_deblocking_filter_idc
	// CABAC data starts on a byte boundary and the gap is filled with ones; CAVLC data would
	// follow the header directly.
	if (pps.entropy_coding_mode_flag)
		AL_BitStreamLite_AlignWithBits(bs, 1); // cabac_alignment_one_bit
}

// Works like the AVC header above. As the first segment of an IDR picture, it carries neither a
// segment address nor a picture order count.
void put_hevc_slice_header(TBitStreamLite *bs, const TEncCtx &ctx)
{
	const THevcSps &sps = ctx.tLayerCtx[0].tHls.sps.HevcSPS;
	const THevcPps &pps = ctx.tLayerCtx[0].tHls.pps.HevcPPS;
	AL_BitStreamLite_PutU(bs, 1, 1); // first_slice_segment_in_pic_flag
	AL_BitStreamLite_PutU(bs, 1, 0); // no_output_of_prior_pics_flag
	AL_BitStreamLite_PutUE(bs, pps.pps_pic_parameter_set_id);
	AL_BitStreamLite_PutU(bs, pps.num_extra_slice_header_bits, 0);
	AL_BitStreamLite_PutUE(bs, 2); // slice_type I
	if (pps.output_flag_present_flag)
		AL_BitStreamLite_PutU(bs, 1, 1);
	// Both SAO flags are off for this slice; the chroma one exists only when there is chroma.
	if (sps.sample_adaptive_offset_enabled_flag) {
		AL_BitStreamLite_PutU(bs, 1, 0);
		if (sps.chroma_format_idc != 0)
			AL_BitStreamLite_PutU(bs, 1, 0);
	}
	AL_BitStreamLite_PutSE(bs, 0); // slice_qp_delta
	if (pps.pps_slice_chroma_qp_offsets_present_flag) {
		AL_BitStreamLite_PutSE(bs, 0);
		AL_BitStreamLite_PutSE(bs, 0);
	}
	if (pps.deblocking_filter_override_enabled_flag)
		AL_BitStreamLite_PutU(bs, 1, 0);
	if (pps.pps_loop_filter_across_slices_enabled_flag &&
	    (sps.sample_adaptive_offset_enabled_flag || !pps.pps_deblocking_filter_disabled_flag))
		AL_BitStreamLite_PutU(bs, 1, 0);
	// With a count of 0, neither an offset length nor offsets follow.
	if (pps.tiles_enabled_flag || pps.entropy_coding_sync_enabled_flag)
		AL_BitStreamLite_PutUE(bs, 0); // num_entry_point_offsets
	if (pps.slice_segment_header_extension_present_flag)
		AL_BitStreamLite_PutUE(bs, 0);
	// A one bit and then zeros up to the byte boundary, written even if the header already ends on
	// one.
	AL_BitStreamLite_PutU(bs, 1, 1); // byte_alignment()
	AL_BitStreamLite_AlignWithBits(bs, 0);
}

// The hardware's slice: a short start code, header, slice header and placeholder data.
int write_slice(uint8_t *dst, int capacity, const TEncCtx &ctx, bool hevc)
{
	uint8_t rbsp[256];
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, rbsp, sizeof rbsp);
	if (hevc)
		put_hevc_slice_header(&bs, ctx);
	else
		put_avc_slice_header(&bs, ctx);
	// A CAVLC header may end inside a byte, while the data below is meant to be whole bytes.
	AL_BitStreamLite_AlignWithBits(&bs, 0);
	// The bytes run from 0x11 to 0xFF in steps of 0x11 and then start again. None is zero, so the
	// placeholder data itself never calls for a guard byte.
	for (int i = 0; i < kSliceDataBytes; i++)
		AL_BitStreamLite_PutU(&bs, 8, uint32_t(0x11 * (i % 15 + 1)));
	AL_BitStreamLite_PutU(&bs, 8, 0x80);
	TNalHeader header;
	if (hevc)
		HEVC_GenerateNalHeader(&header, 19, 0, 0, 0);
	else
		AVC_GenerateNalHeader(&header, 5, 3, 0, 0);
	// The slice is built unescaped first, because WriteNal adds start code, header and guard bytes
	// on the way into the final buffer. An overflow in either stream makes the result -1.
	TBitStreamLite out;
	AL_BitStreamLite_Init(&out, dst, capacity);
	WriteNal(&out, hevc ? 1 : 0, hevc ? 19 : 5, &header, rbsp, bs.iBitCount);
	return out.isOverflow || bs.isOverflow ? -1 : out.iBitCount / 8;
}

// Primaries and white point are in steps of 0.00002, so 13250 is x = 0.265 and 15635 is x =
// 0.3127. Mastering luminance is in steps of 0.0001 cd/m2: 10000000 is 1000 cd/m2 and 50 is 0.005.
// The light levels in tCLL are in whole cd/m2.
void hdr_values(TEncCtx &ctx)
{
	THDRSEIs &hdr = ctx.seiData.tHDRSEIs;
	hdr.bHasMDCV = 1;
	hdr.tMDCV.display_primaries[0] = {13250, 34500};
	hdr.tMDCV.display_primaries[1] = {7500, 3000};
	hdr.tMDCV.display_primaries[2] = {34000, 16000};
	hdr.tMDCV.white_point = {15635, 16450};
	hdr.tMDCV.max_display_mastering_luminance = 10000000;
	hdr.tMDCV.min_display_mastering_luminance = 50;
	hdr.bHasCLL = 1;
	hdr.tCLL = {1000, 400};
}

// A fixed seed gives the same lists on every run. Entries are 1 to 255, so a zero appears only at
// index zero_at of list [1][0]; a negative zero_at leaves them all non-zero.
void random_lists(TEncSettings &s, unsigned seed, int zero_at)
{
	std::mt19937 rng(seed);
	s.eScalingList = 2;
	for (int size = 0; size < 4; size++)
		for (int m = 0; m < 6; m++) {
			s.SclFlag[size][m] = 1;
			for (int i = 0; i < 64; i++)
				s.ScalingList[size][m][i] = uint8_t(1 + rng() % 255);
		}
	for (int i = 0; i < 8; i++) {
		s.DcCoeffFlag[i] = 1;
		s.DcCoeff[i] = uint8_t(1 + rng() % 255);
	}
	if (zero_at >= 0)
		s.ScalingList[1][0][zero_at] = 0;
}

// Every list coded explicitly with the values of H.265 Tables 7-5 and 7-6.
void default_lists(TEncSettings &s)
{
	s.eScalingList = 2;
	for (int size = 0; size < 4; size++)
		for (int m = 0; m < 6; m++) {
			s.SclFlag[size][m] = 1;
			for (int i = 0; i < 64; i++) {
				// The 8x8 defaults are stored in diagonal scan order, so entry i goes to the
				// position that scan visits at step i. The 4x4 default is one value throughout and
				// needs no reordering. m / 3 picks the first table for matrices 0 to 2 and the
				// second for 3 to 5.
				uint8_t pos = size == 0 ? uint8_t(i) : alcodec::kUpRightDiag8x8[i];
				s.ScalingList[size][m][pos] =
				        size == 0 ? alcodec::kHevcDefault4x4
				                  : alcodec::kHevcDefault8x8[m / 3][i];
			}
		}
	for (int i = 0; i < 8; i++) {
		s.DcCoeffFlag[i] = 1;
		s.DcCoeff[i] = 16;
	}
}

// The lists of the channel's hardware table, as hw_scaling_table_reader.h writes them, into
// PATH; nothing without scaling lists.
bool write_hw_lists(TEncCtx &ctx, bool hevc, const std::string &path)
{
	if (ctx.pSettings->eScalingList == 0)
		return true;
	// Sized in 32-bit words to hold the table together with everything up to its offset.
	std::vector<uint32_t> ep1((AL_EP1_SCALING_LIST_OFFSET + 4 * AL_HEVC_HW_SCALING_LIST_WORDS) /
	                          4);
	TBufferEP ep{};
	ep.tMD.pVirtualAddr = reinterpret_cast<AL_VADDR>(ep1.data());
	ep.tMD.uSize = uint32_t(ep1.size() * 4);
	ctx.encoder.preprocessScalingList(&ctx, &ep);
	const auto *table =
	        reinterpret_cast<const uint8_t *>(ep1.data()) + AL_EP1_SCALING_LIST_OFFSET;
	std::string text = alcodec::test::read_hw_scaling_lists(table, hevc);
	std::FILE *out = std::fopen(path.c_str(), "w");
	bool ok = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
	// The file is closed even after a failed write, and a failing close counts too, since buffered
	// bytes may reach the disk only then.
	return out && std::fclose(out) == 0 && ok;
}

bool write_row(const Row &row, const std::string &dir)
{
	auto settings = std::make_unique<TEncSettings>();
	TEncSettings &s = *settings;
	AL_Settings_SetDefaults(&s);
	s.tChParam[0].eProfile = row.profile;
	AL_Settings_SetDefaultParam(&s);
	s.tChParam[0].uEncWidth = 1920;
	s.tChParam[0].uEncHeight = 1080;
	s.eEnableFillerData = AL_FILLER_ENC;
	// Comes after the defaults and the 1920x1080 size, so a row's own values win.
	if (row.tweak)
		row.tweak(s);
	bool hevc = AL_GET_CODEC(row.profile) == AL_CODEC_HEVC;
	auto ctx = std::make_unique<TEncCtx>();
	*ctx = {};
	// The context keeps a pointer to the settings, which therefore have to outlive it.
	ctx->pSettings = &s;
	ctx->iNumRefFrames = 1;
	ctx->seiData.uInitialCpbRemovalDelay = s.tChParam[0].tRCParam.uInitialRemDelay;
	// Only a row whose SEI mask has the mastering display bit gets HDR values, and then it gets
	// the light levels as well.
	if (s.uEnableSEI & AL_SEI_MDCV)
		hdr_values(*ctx);
	(hevc ? AL_HEVC_InitEncoderOps : AL_AVC_InitEncoderOps)(ctx.get());
	// The operations have to be installed before this call, and the parameter sets have to be
	// complete before the slice header reads them.
	ctx->encoder.initHighLevelSyntax(ctx.get(), &s.tChParam[0], &s);
	if (!ctx->encoder.updateParameterSets(ctx.get(), 0, 1)) {
		std::fprintf(stderr, "%s: parameter sets refused\n", row.name);
		return false;
	}
	// The status the hardware would report for a picture coded as one IDR slice. A frame info
	// value of 26 leaves the initial QP in the PPS at 26, which matches the slice_qp_delta of 0;
	// iFiller asks for the filler.
	TEncPicStatus status{};
	status.ePicType = 2;
	status.bIsIDR = 1;
	status.bIsFirstSlice = 1;
	status.bIsLastSlice = 1;
	status.uFrameInfoValue = 26;
	status.uNumTileCols = 1;
	status.uNumSlices = 1;
	status.iFiller = 200;
	status.iNumParts = 1;
	// The slice header follows the PPS as this picture's update leaves it.
	TEncRequestBytes req{};
	THlsLayer &hls = ctx->tLayerCtx[0].tHls;
	if (hevc)
		AL_HEVC_UpdatePps(&hls.pps.HevcPPS, &s, &status, &req, 0);
	else
		AL_AVC_UpdatePps(&hls.pps.AvcPPS, &status, &req);
	std::vector<uint8_t> data(kBufferSize, 0);
	// Leaves room in front of the slice for the headers and the prefix SEI.
	uint32_t hw = ctx->uHeaderSize + AL_PREFIX_SEI_ROOM;
	// The slice has to stop 64 bytes before the buffer's end, where the part record is placed.
	int slice = write_slice(&data[hw], int(kBufferSize - hw - 64), *ctx, hevc);
	if (slice < 0)
		return false;
	TStreamPart part{int32_t(hw), slice, hevc ? 19 : 5, 2};
	// The record takes the last bytes of the buffer, and the status tells generateSections where
	// to find it.
	status.uStreamPartOffset = kBufferSize - sizeof part;
	std::memcpy(&data[status.uStreamPartOffset], &part, sizeof part);
	TBuffer *stream = AL_Buffer_WrapData(data.data(), kBufferSize, 0, nullptr, nullptr);
	TStreamMetaData *meta = AL_StreamMetaData_Create(404);
	AL_Buffer_AddMetaData(stream, reinterpret_cast<TMetaData *>(meta));
	uint32_t err = ctx->encoder.generateSections(ctx.get(), &status, &req, stream, 0);
	std::string file = dir + "/" + row.name + (hevc ? ".hevc" : ".h264");
	std::FILE *out = err ? nullptr : std::fopen(file.c_str(), "wb");
	bool ok = out != nullptr;
	// Sections are copied one after another by offset and length, so unused gaps between them in
	// the buffer do not reach the file.
	for (uint16_t i = 0; ok && i < meta->uNumSection; i++)
		ok = std::fwrite(&data[meta->pSections[i].uOffset], 1, meta->pSections[i].uLength,
		                 out) == meta->pSections[i].uLength;
	if (out)
		ok = std::fclose(out) == 0 && ok;
	AL_Buffer_Destroy(stream);
	if (!ok || !write_hw_lists(*ctx, hevc, file + ".lists"))
		return false;
	const TEncChanParam &ch = s.tChParam[0];
	// Printed only once both files are written. The values are read from the settings after the
	// codec operations have run, not from the row.
	std::printf("%s %s codec=%s width=%u height=%u profile=%u level=%u sei=%u clk=%u rate=%u "
	            "header=%u lists=%u\n",
	            row.name, file.c_str(), hevc ? "hevc" : "h264", ch.uEncWidth, ch.uEncHeight,
	            ch.eProfile & 0xFF, ch.uLevel, s.uEnableSEI, ch.tRCParam.uClkRatio,
	            ch.tRCParam.uFrameRate, ctx->uHeaderSize, s.eScalingList);
	return true;
}

} // namespace

// Exits with 2 for a wrong argument count, 1 if any row failed and 0 otherwise.
int main(int argc, char **argv)
{
	if (argc != 2)
		return 2;
	auto size = [](uint32_t w, uint32_t h) {
		// Captures by value, as w and h are gone by the time a row applies the change.
		return [w, h](TEncSettings &s) {
			s.tChParam[0].uEncWidth = w;
			s.tChParam[0].uEncHeight = h;
		};
	};
	// clang-format off
	const Row rows[] = {
	        {"avc_high", AL_PROFILE_AVC_HIGH, {}},
	        {"avc_main_1b", AL_PROFILE_AVC_MAIN,
	         [](TEncSettings &s) {
		         // H.264 signals level 1b as level_idc 11 with constraint_set3_flag in Baseline
		         // and Main but as level_idc 9 in High, so the three rows with this level cover
		         // both forms. 176x144 is 99 macroblocks, the most that level allows.
		         s.tChParam[0].uLevel = 9;
		         s.tChParam[0].uEncWidth = 176;
		         s.tChParam[0].uEncHeight = 144;
	         }},
	        {"avc_baseline_1b", AL_PROFILE_AVC_BASELINE,
	         [](TEncSettings &s) {
		         s.tChParam[0].uLevel = 9;
		         s.tChParam[0].uEncWidth = 176;
		         s.tChParam[0].uEncHeight = 144;
	         }},
	        {"avc_high_1b", AL_PROFILE_AVC_HIGH,
	         [](TEncSettings &s) {
		         s.tChParam[0].uLevel = 9;
		         s.tChParam[0].uEncWidth = 176;
		         s.tChParam[0].uEncHeight = 144;
	         }},
	        {"avc_odd_size", AL_PROFILE_AVC_HIGH, size(1918, 1078)},
	        {"avc_sei_hdr", AL_PROFILE_AVC_HIGH, [](TEncSettings &s) { s.uEnableSEI = 0x1F; }},
	        {"avc_aud_cbr", AL_PROFILE_AVC_HIGH, [](TEncSettings &s) { s.bEnableAUD = 1; s.tChParam[0].tRCParam.eRCMode = 1; }},
	        {"avc_200mbit_1fps", AL_PROFILE_AVC_HIGH,
	         [](TEncSettings &s) {
		         s.tChParam[0].tRCParam.uTargetBitRate = 200000000;
		         s.tChParam[0].tRCParam.uMaxBitRate = 200000000;
		         s.tChParam[0].tRCParam.uFrameRate = 1;
	         }},
	        {"avc_list_with_zero", AL_PROFILE_AVC_HIGH, [](TEncSettings &s) { random_lists(s, 3, 5); }},
	        {"avc_baseline", AL_PROFILE_AVC_BASELINE, {}},
	        {"avc_main_vbr", AL_PROFILE_AVC_MAIN, [](TEncSettings &s) { s.tChParam[0].tRCParam.eRCMode = 2; }},
	        {"avc_high10", AL_PROFILE_AVC_HIGH10, [](TEncSettings &s) { s.tChParam[0].ePicFormat = 0x1AA; }},
	        {"avc_high422_10bit", AL_PROFILE_AVC_HIGH_422, [](TEncSettings &s) { s.tChParam[0].ePicFormat = 0x2AA; }},
	        {"avc_aspect_4_3", AL_PROFILE_AVC_HIGH, [](TEncSettings &s) { s.eAspectRatio = 2; }},
	        {"avc_aspect_none_720", AL_PROFILE_AVC_HIGH,
	         [](TEncSettings &s) {
		         s.eAspectRatio = 4;
		         s.tChParam[0].uEncWidth = 720;
		         s.tChParam[0].uEncHeight = 576;
	         }},
	        {"avc_pyramid", AL_PROFILE_AVC_HIGH, [](TEncSettings &s) { s.tChParam[0].tGopParam.eMode = 4; s.tChParam[0].tGopParam.uNumB = 3; }},
	        {"hevc_main", AL_PROFILE_HEVC_MAIN, {}},
	        {"hevc_main10", AL_PROFILE_HEVC_MAIN10, [](TEncSettings &s) { s.tChParam[0].ePicFormat = 0x1AA; }},
	        {"hevc_const_qp_25fps", AL_PROFILE_HEVC_MAIN,
	         [](TEncSettings &s) {
		         s.tChParam[0].tRCParam.eRCMode = 0;
		         s.tChParam[0].tRCParam.uFrameRate = 25;
	         }},
	        {"hevc_pyramid", AL_PROFILE_HEVC_MAIN, [](TEncSettings &s) { s.tChParam[0].tGopParam.eMode = 4; s.tChParam[0].tGopParam.uNumB = 5; }},
	        {"hevc_tiles", AL_PROFILE_HEVC_MAIN, [](TEncSettings &s) { s.tChParam[0].eEncTools |= 1u << 1; }},
	        {"hevc_wpp", AL_PROFILE_HEVC_MAIN, [](TEncSettings &s) { s.tChParam[0].eEncTools |= 1u << 0; }},
	        {"hevc_no_deblocking", AL_PROFILE_HEVC_MAIN, [](TEncSettings &s) { s.tChParam[0].eEncTools &= ~(1u << 2); }},
	        {"hevc_aspect_16_9_odd", AL_PROFILE_HEVC_MAIN,
	         [](TEncSettings &s) {
		         // Neither 854 nor 478 is a multiple of 8, the smallest HEVC coding block, so the
		         // SPS has to code a larger picture and crop it.
		         s.eAspectRatio = 3;
		         s.tChParam[0].uEncWidth = 854;
		         s.tChParam[0].uEncHeight = 478;
	         }},
	        {"hevc_lists_at_defaults", AL_PROFILE_HEVC_MAIN, default_lists},
	        {"hevc_odd_size", AL_PROFILE_HEVC_MAIN, size(1918, 1078)},
	        {"hevc_sei_hdr", AL_PROFILE_HEVC_MAIN, [](TEncSettings &s) { s.uEnableSEI = 0x1F; s.bEnableAUD = 1; }},
	        {"hevc_30000_1001", AL_PROFILE_HEVC_MAIN,
	         [](TEncSettings &s) {
		         // 30 with a clock ratio of 1001 means 30000/1001, about 29.97 pictures per
		         // second.
		         s.tChParam[0].tRCParam.uFrameRate = 30;
		         s.tChParam[0].tRCParam.uClkRatio = 1001;
	         }},
	        {"hevc_one_8x8_list", AL_PROFILE_HEVC_MAIN,
	         [](TEncSettings &s) {
		         // Just one list has its flag set, with values from 16 to 79.
		         s.eScalingList = 2;
		         s.SclFlag[1][0] = 1;
		         for (int i = 0; i < 64; i++)
			         s.ScalingList[1][0][i] = uint8_t(16 + i);
	         }},
	        {"hevc_random_lists", AL_PROFILE_HEVC_MAIN, [](TEncSettings &s) { random_lists(s, 11, -1); }},
	};
	// clang-format on
	bool ok = true;
	// write_row stands left of the && so that the remaining rows are still written after one
	// fails.
	for (const Row &row : rows)
		ok = write_row(row, argv[1]) && ok;
	return ok ? 0 : 1;
}

/*
 * Encodes pictures on the simulated encoder device and returns the reconstruction, headers and
 * counters of each while the stream builds up. The constructor builds a channel, allocates the DMA
 * buffers, opens the device and starts the stream with the parameter sets. Each encode call lays
 * out a window per slice and core, writes the command lists, runs the cores and gathers the
 * results; the picture count it advances selects picture type, references and reconstruction
 * buffer. AVC slice headers precede the job, while HEVC ones follow it because they need the
 * substream sizes. Other functions make test content and run external decoders.
 */
#include "tests/vov/video/alcodec/support/mosaic_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/device.h"
#include "platform/sim/zvpu/register_map.h"
#include "platform/sim/zvpu/sample_plane.h"
#include "platform/zvpu_requests.h"
#include "platform/zvpu_status.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_hw_scaling_list.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_hw_status.h"
#include "src/vov/video/alcodec/lib_encode/nal_header.h"
#include "src/vov/video/alcodec/lib_encode/nal_writer.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/enc_slice_param.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"
#include "tests/vov/video/alcodec/support/header_trace.h"
#include "tests/vov/video/alcodec/support/smooth_content.h"
#include "tests/vov/video/alcodec/support/tool_run.h"

namespace alcodec_test {

namespace {

// Room in front of each slice's window for its header.
constexpr int32_t kHeaderRoom = 128;
// Fills the stream buffer and the row sizes before each job, so a byte that no longer holds it was
// written.
constexpr uint8_t kCanary = 0xEE;
constexpr int kAvcMacroblock = 16;
constexpr int kHevcCtb = 32;
// The masks go into the channel's tool and PPS arguments, and slice_param tests some of the same
// tool bits so that the job agrees with the headers.
constexpr uint32_t kPpsCabacInitPresent = 1u << 1;
constexpr uint32_t kToolWpp = 1u << 0;
constexpr uint32_t kToolTransformSkip = 1u << 7;
constexpr uint32_t kToolPcm = 1u << 11;
constexpr uint32_t kToolTiles = 1u << 1;
constexpr uint32_t kCustomScalingLists = 2;
constexpr size_t kEp1Bytes = AL_EP1_SCALING_LIST_OFFSET + 4 * AL_HEVC_HW_SCALING_LIST_WORDS;

// Bytes in one row of tiles, not in one sample line, with the width rounded up to whole tiles.
// This is why sizes computed from the pitch multiply it by the line count divided by 4.
uint32_t tiled_pitch(int lcu_width, int lcu)
{
	uint64_t width = uint64_t(lcu_width) * uint64_t(lcu);
	return uint32_t((width + plat::sim::kTileWidth - 1) / plat::sim::kTileWidth *
	                plat::sim::kTileWidth * plat::sim::kTileRows);
}

// Wraps an RBSP as a NAL unit and appends it to OUT. The scratch buffer is twice the RBSP because
// emulation prevention can add up to one byte for every two, and the 16 spare bytes leave room for
// what goes in front.
void append_unit(std::vector<uint8_t> &out, int codec, uint32_t type,
                 const std::vector<uint8_t> &rbsp)
{
	std::vector<uint8_t> buf(rbsp.size() * 2 + 16);
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, buf.data(), int(buf.size()));
	TNalHeader header;
	if (codec == 0)
		AVC_GenerateNalHeader(&header, type, 1, 0, 0);
	else
		HEVC_GenerateNalHeader(&header, type, 1, 0, 0);
	WriteNal(&bs, codec, type, &header, rbsp.data(), int(rbsp.size()) * 8);
	out.insert(out.end(), buf.begin(), buf.begin() + bs.iBitCount / 8);
}

// ASSERT_EQ returns from this function only: a failed write marks the test as failed, but the
// caller carries on.
void write_register(int fd, uint32_t offset, uint32_t value)
{
	plat::zvpu::ZvpuReg reg{offset, value};
	ASSERT_EQ(plat::dev_ioctl(fd, plat::zvpu::kWriteRegister, &reg), 0);
}

// ADJUST carries options the builders get no argument for, such as the slice count and, for HEVC,
// the picture size. More than one core turns on tiles; the constructor expects one column per
// core.
std::unique_ptr<HdrChannel> mosaic_channel(const MosaicOptions &options)
{
	auto adjust = [&](TEncSettings &settings) {
		TEncChanParam &ch = settings.tChParam[0];
		ch.uEncWidth = uint16_t(options.width);
		ch.uEncHeight = uint16_t(options.height);
		ch.iCbPicQpOffset = int8_t(options.cb_offset);
		ch.iCrPicQpOffset = int8_t(options.cr_offset);
		if (options.scaling_lists)
			custom_lists(settings);
		if (options.cu_qp_delta) {
			settings.eQpCtrlMode = 1;
			ch.uCuQPDeltaDepth = uint8_t(options.cu_qp_delta_depth);
		}
		// The tile rows are the slices.
		ch.uNumSlices = uint16_t(options.slices);
	};
	if (options.codec == 0)
		return avc_hdr_channel(options.avc_cabac ? 1 : 0, options.num_ref, options.poc_bits,
		                       options.width, options.height, options.cb_offset,
		                       options.cr_offset, adjust);
	return hevc_hdr_channel(
	        options.num_ref, options.tools | (options.cores > 1 ? kToolTiles : 0),
	        options.cabac_init ? kPpsCabacInitPresent : 0, 0, options.cores, adjust);
}

// Whether CHANNEL's SPS has scaling lists.
bool has_lists(int codec, const HdrChannel &channel)
{
	return codec == 0 ? channel.sps_set->AvcSPS.seq_scaling_matrix_present_flag != 0
	                  : channel.sps_set->HevcSPS.scaling_list_enabled_flag != 0;
}

// The EP1 table of the lists in CHANNEL's SPS, as the library writes it.
void write_scaling_table(int codec, const HdrChannel &channel, DmaBuffer &ep1)
{
	auto lists = std::make_unique<TScalingLists>();
	// The descriptor borrows ep1's memory, so the library's builder writes straight into the
	// buffer whose address put_words hands to the device.
	TBufferEP ep{};
	ep.tMD.pVirtualAddr = reinterpret_cast<AL_VADDR>(ep1.data());
	ep.tMD.uSize = uint32_t(ep1.bytes().size());
	if (codec == 0) {
		const TAvcSps &sps = channel.sps_set->AvcSPS;
		std::memcpy(lists->Lists, sps.scaling_list_param, sizeof sps.scaling_list_param);
		AVC_BuildHwScalingList(lists.get(), &ep);
		return;
	}
	const THevcScalingList &sl = channel.sps_set->HevcSPS.scaling_list_param;
	static_assert(sizeof sl.ScalingList == sizeof lists->Lists);
	std::memcpy(lists->Lists, sl.ScalingList, sizeof sl.ScalingList);
	HEVC_BuildHwScalingList(lists.get(), sl.DcCoeff, &ep);
}

} // namespace

// Fills the lists with values from 4 to 63, so none is zero, and the DC entries with 6 to 41. Size
// 1, matrix 2, position 3 gives 21 + 13 + 58 = 92, then 92 % 60 = 32 and so 36. Any two matrices
// of one size differ at each position, and so do any two sizes of one matrix.
void custom_lists(TEncSettings &settings)
{
	settings.eScalingList = kCustomScalingLists;
	for (int size = 0; size < 4; size++)
		for (int matrix = 0; matrix < 6; matrix++) {
			settings.SclFlag[size][matrix] = 1;
			for (int pos = 0; pos < 64; pos++)
				settings.ScalingList[size][matrix][pos] =
				        uint8_t(4 + (pos * 7 + size * 13 + matrix * 29) % 60);
		}
	for (int k = 0; k < 8; k++) {
		settings.DcCoeffFlag[k] = 1;
		settings.DcCoeff[k] = uint8_t(6 + 5 * k);
	}
}

// Relies on the luma plane coming first in bytes and on both pictures having the same size; only
// this picture's size sets the loop.
uint64_t Yuv::luma_sse(const Yuv &other) const
{
	uint64_t sse = 0;
	for (size_t i = 0; i < size_t(width * height); i++) {
		int d = int(bytes[i]) - int(other.bytes[i]);
		sse += uint64_t(d * d);
	}
	return sse;
}

// Members are initialised in the order the class declares them, so lcu_ has to be declared before
// the LCU counts, and these before the pitch and the buffers sized from them. The stream buffer
// holds header room per slice, the raw 4:2:0 size of the LCUs and 4096 bytes more: one slice of
// 4x2 AVC macroblocks takes 128 + 8 * 384 + 4096 = 7296.
MosaicEncoder::MosaicEncoder(plat::sim::EncoderDevice &device, const MosaicOptions &options)
        : device_(device), options_(options), channel_(mosaic_channel(options)),
          lcu_(options.codec == 0 ? kAvcMacroblock : kHevcCtb),
          lcu_width_((options.width + lcu_ - 1) / lcu_),
          lcu_height_((options.height + lcu_ - 1) / lcu_),
          rec_pitch_(tiled_pitch(lcu_width_, lcu_)),
          source_(size_t(options.width * options.height +
                         2 * ((options.width + 1) / 2) * ((options.height + 1) / 2))),
          stream_buffer_(size_t(options.slices) * kHeaderRoom +
                         size_t(lcu_width_ * lcu_height_) * size_t(lcu_ * lcu_ * 3 / 2) + 4096),
          ep1_(kEp1Bytes), row_sizes_(size_t(lcu_height_) * 4, kCanary)
{
	// The PPS's columns, the last one taking what is left.
	int start = 0;
	// The PPS codes every column but the last. Ten LCUs across with one coded value of 4 give
	// columns of 5 and 5, starting at 0 and 5; with no coded column, the single one spans the
	// picture.
	for (int64_t width : channel_->pps.all("column_width_minus1")) {
		tile_starts_.push_back(start);
		tile_widths_.push_back(int(width) + 1);
		start += int(width) + 1;
	}
	tile_starts_.push_back(start);
	tile_widths_.push_back(lcu_width_ - start);
	EXPECT_EQ(tile_widths_.size(), size_t(options.cores));
	for (int c = 0; c < options.cores; c++)
		lists_.push_back(std::make_unique<DmaBuffer>(size_t(options.slices) * 512));
	if (has_lists(options.codec, *channel_))
		write_scaling_table(options.codec, *channel_, ep1_);
	uint64_t rec_bytes = uint64_t(rec_pitch_) * uint64_t(lcu_height_ * lcu_) / 4 * 3 / 2;
	// A ring of num_ref + 1 buffers: picture p writes buffer p % (num_ref + 1) and refers to at
	// most the num_ref pictures before it, so it doesn't overwrite its own references.
	for (int k = 0; k <= options.num_ref; k++)
		recs_.push_back(std::make_unique<DmaBuffer>(size_t(rec_bytes), 0xEE));
	fd_ = plat::dev_open(kZvpuPath, O_RDWR);
	EXPECT_GE(fd_, 0);
	for (int c = 0; c < options.cores; c++)
		write_register(fd_, plat::sim::zvpu::core_base(c) + plat::sim::zvpu::kCoreClock, 1);
	if (options.codec == 0) {
		append_unit(stream_, 0, 7, channel_->sps_rbsp);
		append_unit(stream_, 0, 8, channel_->pps_rbsp);
	} else {
		append_unit(stream_, 1, 32, channel_->vps_rbsp);
		append_unit(stream_, 1, 33, channel_->sps_rbsp);
		append_unit(stream_, 1, 34, channel_->pps_rbsp);
	}
}

MosaicEncoder::~MosaicEncoder()
{
	// The constructor only records a failed open and carries on, so the descriptor can be negative
	// here.
	if (fd_ >= 0)
		plat::dev_close(fd_);
}

// Describes one slice for both the header writer and the command list. Rows are shared out by
// integer division: 5 rows in 2 slices give rows 0 to 1 and 2 to 4, each slice starting where the
// one before ended. encode repeats the formula for its window sizes, so the two must change
// together. There must be at least one row per slice, or the last LCU would come before the first.
TSliceParam MosaicEncoder::slice_param(int picture, int slice, int refs) const
{
	int first_row = lcu_height_ * slice / options_.slices;
	int end_row = lcu_height_ * (slice + 1) / options_.slices;
	bool idr = picture == 0;
	bool hevc = options_.codec == 1;
	TSliceParam sp{};
	sp.MinTuSize = 2;
	// Block sizes are log2 values: 5 is 32 samples, 3 is 8. The AVC flag may be absent from the
	// PPS, hence the has() test before it is read.
	sp.MaxTuSize = hevc ? 5
	               : channel_->pps.has("transform_8x8_mode_flag") &&
	                               channel_->pps["transform_8x8_mode_flag"]
	                       ? 3
	                       : 2;
	sp.MinCuSize = 3;
	sp.MaxCuSize = hevc ? 5 : 4;
	sp.Codec = uint8_t(options_.codec);
	sp.LastSlice = slice + 1 == options_.slices;
	sp.PicWidth = uint16_t((options_.width + 7) / 8);
	sp.PicHeight = uint16_t((options_.height + 7) / 8);
	sp.LumaBitDepth = 8;
	sp.ChromaBitDepth = 8;
	sp.ChromaMode = 1;
	sp.EntropyMode = hevc || options_.avc_cabac;
	sp.CabacInitIdc = options_.cabac_init;
	sp.SliceQp = uint8_t(options_.qp);
	// 2 is I, 1 is P and 0 is B: H.265's numbering, used here for AVC as well.
	sp.SliceType = idr ? 2 : options_.b_pictures ? 0 : 1;
	sp.DisableLoopFilter = 1;
	sp.SliceFirstLcu = uint32_t(first_row * lcu_width_);
	sp.SliceLastLcu = uint32_t(end_row * lcu_width_ - 1);
	sp.NumRefIdxL0Minus1 = uint8_t(std::max(refs - 1, 0));
	sp.Ref.RefAPresent = refs > 0;
	sp.Ref.RefIdxA = 0;
	sp.Ref.RefBPresent = refs > 1;
	// The initial L1 of a B picture whose references all precede it is L0 with its first
	// two entries swapped: the older reference is L1's first.
	sp.Ref.RefIdxB = options_.b_pictures ? 0 : 1;
	if (options_.b_pictures)
		sp.NumRefIdxL0Minus1 = 0;
	sp.TileWidth = uint16_t(lcu_width_);
	sp.SliceNumRows = uint16_t(end_row - first_row);
	sp.NumCore = uint8_t(options_.cores);
	sp.LcuWidth = uint16_t(lcu_width_);
	sp.LcuHeight = uint16_t(lcu_height_);
	sp.CbPicQpOffset = int8_t(options_.cb_offset);
	sp.CrPicQpOffset = int8_t(options_.cr_offset);
	sp.NumLcu = uint32_t((end_row - first_row) * lcu_width_);
	sp.ToolBit5 = has_lists(options_.codec, *channel_);
	sp.OptBit3 = options_.cu_qp_delta;
	sp.CuQpDeltaDepth = uint8_t(options_.cu_qp_delta_depth);
	if (hevc) {
		sp.MaxNumMergeCand = 5;
		sp.TmvpEnable = 1;
		sp.ColFromL0 = 1;
		sp.ToolBit7 = (options_.tools & kToolTransformSkip) != 0;
		sp.ToolBit11 = (options_.tools & kToolPcm) != 0;
		sp.WppEnable = (options_.tools & kToolWpp) != 0;
	}
	return sp;
}
// Narrows a slice's parameters to one core's tile column; with one core the whole-width values
// stand. CoreFirstLcu is the column's start in the slice's first row: on a picture 10 LCUs wide, a
// slice from LCU 20 and a column from 5 give 25.
void MosaicEncoder::set_tile(TSliceParam &sp, int core) const
{
	if (options_.cores == 1)
		return;
	sp.TileEnable = 1;
	sp.TileFirstCol = uint16_t(tile_starts_[size_t(core)]);
	sp.TileWidth = sp.TileCols = uint16_t(tile_widths_[size_t(core)]);
	sp.CoreFirstLcu = sp.SliceFirstLcu + sp.TileFirstCol;
	sp.NotFirstCore = core > 0;
	sp.NotLastCore = core + 1 < options_.cores;
}

// Writes a slice header that ends right before OFFSET, in the kHeaderRoom bytes kept free there,
// and records its length in headers_. Calls must come in slice order, since encode looks the
// lengths up by slice index. TILES carries the substream sizes and is null for AVC.
void MosaicEncoder::put_header(int picture, int slice, TSliceParam &sp, int32_t offset,
                               const TSliceParts *tiles)
{
	bool idr = picture == 0;
	int refs = std::min(picture, options_.num_ref);
	TPictureInfoExt pic{};
	pic.tInfo.uFlags = idr ? AL_PICT_INFO_IS_IDR | AL_PICT_INFO_IS_REF : AL_PICT_INFO_IS_REF;
	pic.tInfo.eType = idr                   ? AL_PICT_TYPE_I
	                  : options_.b_pictures ? AL_PICT_TYPE_B
	                                        : AL_PICT_TYPE_P;
	pic.tInfo.iPOC = 2 * picture;
	pic.tInfo.iFrameNum = picture;
	pic.uSpsRpsIdx = 255;
	TPictureRefs pic_refs{};
	pic_refs.iMMCORemoveFrameNum = -1;
	pic_refs.uNumRefIdxL0 = uint8_t(refs);
	for (auto &ref : pic_refs.RefPic)
		ref.eRefMode = AL_REF_MODE_NONE;
	// The set lists the references the picture uses, the older one as if for the other
	// list: the initial list L0 puts the newer first.
	for (int k = 0; k < refs; k++) {
		// Picture 3 has order count 6 and refers to 4, then 2. Only two entries are used, so
		// num_ref must not exceed 2: a third reference would overwrite the second.
		TRefPicEntry &ref = pic_refs.RefPic[k == 0 ? AL_REF_ENTRY_L0 : AL_REF_ENTRY_L1];
		ref.eRefMode = AL_REF_MODE_SHORT_TERM;
		ref.iPOC = 2 * (picture - 1 - k);
	}
	TSliceHdrFrame frame{&pic, 26, &pic_refs, uint8_t(refs)};
	TSliceHdrDest dest{stream_buffer_.data(), offset, offset - kHeaderRoom,
	                   int32_t(stream_buffer_.bytes().size())};
	TSliceParts parts = tiles ? *tiles : TSliceParts{};
	parts.pCoreRows[0] = row_sizes_.words(4 * (sp.SliceFirstLcu / sp.LcuWidth));
	int32_t header =
	        options_.codec == 0
	                ? GenerateAvcSliceHeader(&channel_->chan, &frame, &sp, &dest, 0)
	                : GenerateHevcSliceHeader(&channel_->chan, &frame, &sp, &parts, &dest);
	ASSERT_GT(header, 0) << "slice " << slice;
	headers_.push_back(header);
}

// Fills one 512-byte command list. Clearing has to come first, then the library's conversion of
// the parameters, and the buffer addresses last, so that neither step can wipe them.
void MosaicEncoder::put_words(int picture, const TSliceParam &sp, uint32_t *words, int32_t offset,
                              int32_t room, bool swap_references)
{
	int refs = std::min(picture, options_.num_ref);
	std::memset(words, 0, 512);
	SliceParamToCmdRegsEnc1(&sp, words, nullptr);
	SliceParamToCmdRegsEnc2(&sp, words);
	size_t ring = recs_.size();
	DmaBuffer &rec = *recs_[size_t(picture) % ring];
	uint32_t chroma_offset = rec_pitch_ * uint32_t(lcu_height_ * lcu_) / 4;
	uint32_t luma_size = uint32_t(options_.width * options_.height);
	words[32] = source_.phys();
	words[33] = source_.phys() + luma_size;
	words[34] = uint32_t(options_.width);
	words[36] = rec.phys();
	words[37] = rec.phys() + chroma_offset;
	words[38] = rec_pitch_;
	words[39] = ep1_.phys();
	if (sp.WppEnable)
		words[47] = row_sizes_.phys() + 4 * (sp.SliceFirstLcu / sp.LcuWidth);
	for (int k = 0; k < refs; k++) {
		// Exchanges the two reference buffers in the command list only: put_header isn't told, so
		// the header keeps naming them in the normal order.
		int slot = swap_references && refs > 1 ? 1 - k : k;
		DmaBuffer &ref = *recs_[size_t(picture - 1 - slot) % ring];
		words[40 + 2 * k] = ref.phys();
		words[41 + 2 * k] = ref.phys() + chroma_offset;
	}
	words[48] = stream_buffer_.phys();
	words[49] = uint32_t(stream_buffer_.bytes().size());
	words[50] = uint32_t(offset);
	words[51] = uint32_t(room);
}

// SOURCE must have the size given in the options, because the buffers were allocated for that. The
// first call codes an IDR picture and later ones refer back to up to num_ref pictures, so the
// order of the calls is the coding order.
MosaicPicture MosaicEncoder::encode(const Yuv &source, bool swap_references)
{
	int picture = pictures_++;
	uint8_t *nv12 = source_.data();
	std::copy_n(source.bytes.begin(), size_t(source.width * source.height), nv12);
	uint8_t *chroma = nv12 + source.width * source.height;
	for (int y = 0; y < source.ch(); y++)
		for (int x = 0; x < source.cw(); x++)
			for (int plane = 0; plane < 2; plane++)
				chroma[size_t(y * 2 * source.cw() + 2 * x + plane)] =
				        source.c(x, y, plane);

	headers_.clear();
	bool hevc = options_.codec == 1;
	int refs = std::min(picture, options_.num_ref);
	// Each slice's windows, one per core, one after the other; the slice header goes in front
	// of the first.
	std::vector<std::vector<Window>> windows;
	std::vector<TSliceParam> params;
	std::fill(stream_buffer_.bytes().begin(), stream_buffer_.bytes().end(), kCanary);
	std::fill(row_sizes_.bytes().begin(), row_sizes_.bytes().end(), kCanary);
	int32_t cursor = 0;
	int64_t raw_lcu = int64_t(lcu_) * lcu_ * 3 / 2;
	for (int k = 0; k < options_.slices; k++) {
		int rows =
		        lcu_height_ * (k + 1) / options_.slices - lcu_height_ * k / options_.slices;
		int32_t offset = cursor + kHeaderRoom;
		params.push_back(slice_param(picture, k, refs));
		if (hevc) {
			// Stale zeros in front: the HEVC header comes after the job.
			stream_buffer_.data()[offset - 1] = 0;
			stream_buffer_.data()[offset - 2] = 0;
		} else {
			put_header(picture, k, params.back(), offset, nullptr);
		}
		windows.emplace_back();
		for (int c = 0; c < options_.cores; c++) {
			// A copy, so that the slice-wide values in params stay as they are for the header and
			// for read_rows.
			TSliceParam sp = params.back();
			set_tile(sp, c);
			// By default a window holds the raw size of its LCUs. An LCU is 384 bytes for AVC and
			// 1536 for HEVC, both multiples of 32 like kHeaderRoom, so default windows also start
			// at multiples of 32.
			int32_t room = options_.room
			                       ? options_.room
			                       : int32_t(int64_t(rows) * tile_widths_[size_t(c)] *
			                                 raw_lcu / 32 * 32);
			put_words(picture, sp, lists_[size_t(c)]->words(512 * size_t(k)), offset,
			          room, swap_references);
			windows.back().push_back({offset, room});
			offset += room;
		}
		cursor = offset;
	}
	// The list address has to be in place before the start. There is one start per core for all
	// slices, whose lists lie 512 bytes apart in that core's buffer.
	for (int c = 0; c < options_.cores; c++) {
		uint32_t base = plat::sim::zvpu::core_base(c);
		write_register(fd_, base + plat::sim::zvpu::kCoreListAddress,
		               lists_[size_t(c)]->phys());
		write_register(fd_, base + plat::sim::zvpu::kCoreStart,
		               plat::sim::zvpu::kStartEnc1);
	}
	// The last core first: no core relies on another's work.
	for (int c = options_.cores - 1; c >= 0; c--)
		EXPECT_TRUE(device_.step(c));

	MosaicPicture result;
	result.rec = Yuv(options_.width, options_.height);
	std::vector<std::vector<uint32_t>> tile_bytes;
	for (size_t k = 0; k < windows.size(); k++) {
		tile_bytes.emplace_back();
		TSliceParts parts{};
		for (int c = 0; c < options_.cores; c++) {
			const uint32_t *words = lists_[size_t(c)]->words(512 * k);
			TEncHwStatus status;
			AL_EncHwStatus_Reset(&status);
			AL_EncHwStatus_FromCmdList(reinterpret_cast<const uint8_t *>(words),
			                           &status);
			// The job's results are read from the command list itself; this word packs the byte
			// count together with the overflow flag.
			uint32_t size = words[plat::zvpu::kStatusStreamSize / 4];
			uint32_t bytes = size & plat::zvpu::kStreamBytesMask;
			result.overflow |= (size & plat::zvpu::kStreamOverflowBit) != 0;
			result.sse += status.uSse;
			result.sad += status.uSad;
			result.coefficients += status.uNumCoeffs;
			result.intra += status.uNumLcuIntra;
			result.inter += status.uNumLcuInter;
			tile_bytes.back().push_back(bytes);
			if (c < AL_SLICE_MAX_CORES)
				parts.uCoreBytes[c] = bytes;
		}
		if (hevc)
			put_header(picture, int(k), params[k], windows[k][0].offset, &parts);
	}
	// A separate pass, because the check of slice k needs the header length of slice k + 1.
	for (size_t k = 0; k < windows.size() && k < headers_.size(); k++) {
		uint32_t total = 0;
		for (size_t c = 0; c < windows[k].size(); c++) {
			const Window &window = windows[k][c];
			uint32_t bytes = tile_bytes[k][c];
			total += bytes;
			const uint8_t *data = stream_buffer_.data() + window.offset;
			const uint8_t *next =
			        c + 1 < windows[k].size()
			                ? stream_buffer_.data() + windows[k][c + 1].offset
			        : k + 1 < windows.size()
			                ? stream_buffer_.data() + windows[k + 1][0].offset -
			                          headers_[k + 1]
			                : stream_buffer_.data() + stream_buffer_.bytes().size();
			// Nothing may have been written between the end of a window's room and the next
			// slice's header or the buffer's end. If the next slice's window starts at 3328 with a
			// 40-byte header, the checked bytes stop at 3288. Between the cores of one slice the
			// windows touch and the range is empty.
			result.outside_untouched &= std::all_of(
			        data + window.room, next, [](uint8_t b) { return b == kCanary; });
			if (c == 0) {
				stream_.insert(stream_.end(), data - headers_[k], data);
				result.headers.emplace_back(data - headers_[k], data);
			}
			// Only the bytes produced are copied, so the substreams end up back to back without
			// the unused tails of their windows.
			stream_.insert(stream_.end(), data, data + bytes);
		}
		result.bytes.push_back(total);
		result.entry_points.emplace_back(tile_bytes[k].begin(), tile_bytes[k].end() - 1);
		if (params[k].WppEnable) {
			const uint8_t *first = stream_buffer_.data() + windows[k][0].offset;
			read_rows(params[k], std::vector<uint8_t>(first - headers_[k], first),
			          result);
		}
	}

	// The reconstruction covers whole LCUs in tiles; reading it by sample coordinate untiles it
	// and crops it to the picture.
	DmaBuffer &rec = *recs_[size_t(picture) % recs_.size()];
	plat::sim::SamplePlane luma{rec.data(), rec_pitch_, true};
	plat::sim::SamplePlane chroma_plane{
	        rec.data() + rec_pitch_ * uint32_t(lcu_height_ * lcu_) / 4, rec_pitch_, true};
	for (int y = 0; y < options_.height; y++)
		for (int x = 0; x < options_.width; x++)
			result.rec.y(x, y) = luma.at(uint64_t(x), uint64_t(y));
	for (int y = 0; y < result.rec.ch(); y++)
		for (int x = 0; x < result.rec.cw(); x++)
			for (int plane = 0; plane < 2; plane++)
				result.rec.c(x, y, plane) =
				        chroma_plane.at(uint64_t(2 * x + plane), uint64_t(y));
	return result;
}

// Records the device's row sizes beside the entry points the header codes, so that a test can
// compare them. HEADER must hold the header alone, as trace_hevc_slice_header throws on bits after
// it.
void MosaicEncoder::read_rows(const TSliceParam &sp, const std::vector<uint8_t> &header,
                              MosaicPicture &picture)
{
	uint32_t first_row = sp.SliceFirstLcu / sp.LcuWidth;
	const uint32_t *words = row_sizes_.words(4 * size_t(first_row));
	picture.row_words.emplace_back(words, words + sp.SliceNumRows);
	std::vector<Unit> units = split_units(header, 1);
	EXPECT_EQ(units.size(), 1u);
	if (units.size() != 1)
		return;
	Trace trace = trace_hevc_slice_header(units[0].rbsp, channel_->sps, channel_->pps,
	                                      units[0].nal_unit_type);
	std::vector<int64_t> entries = trace.all("entry_point_offset_minus1");
	for (int64_t &entry : entries)
		entry++;
	picture.row_entry_points.push_back(entries);
}

Yuv smooth(int width, int height, int n)
{
	SmoothContent content{width, height, n};
	Yuv yuv(width, height);
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++)
			yuv.y(x, y) = content.luma(x, y);
	for (int y = 0; y < yuv.ch(); y++)
		for (int x = 0; x < yuv.cw(); x++) {
			yuv.c(x, y, 0) = content.cb(x, y);
			yuv.c(x, y, 1) = content.cr(x, y);
		}
	return yuv;
}

namespace {

// Splits the raw 4:2:0 frames of BYTES, what RUN decoded.
Decoded frames_of(const ToolRun &run, const std::vector<uint8_t> &bytes, int width, int height)
{
	Decoded decoded{run.ran, run.status, run.errors, {}};
	Yuv frame(width, height);
	size_t frame_bytes = frame.bytes.size();
	// Only whole frames count: at 64x32 a frame is 3072 bytes, so 7000 bytes give two frames and
	// the last 856 are dropped.
	for (size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes) {
		std::copy_n(bytes.begin() + long(at), frame_bytes, frame.bytes.begin());
		decoded.frames.push_back(frame);
	}
	return decoded;
}

const char *mosaic_stream_format_of(int codec)
{
	return codec == 0 ? "h264" : "hevc";
}

} // namespace

Decoded decode_ffmpeg(const std::vector<uint8_t> &stream, int codec, int width, int height)
{
	// The HEVC channels signal full range, which ffmpeg decodes as yuvj420p: asking for
	// yuv420p would convert the samples.
	// Appended, not added up, here and below: GCC 12 sees a temporary's bounds crossed in a
	// chain of string sums (a false -Warray-bounds) where the thread sanitizer's build inlines
	// it.
	std::string input = "-nostdin -v error -xerror -err_detect +explode -f ";
	// The raw stream has no container to identify it, so the format is named outright. With
	// -xerror and explode, a damaged stream makes the run fail instead of being concealed.
	input.append(mosaic_stream_format_of(codec)).append(" -i");
	const char *output = codec == 0 ? "-f rawvideo -pix_fmt yuv420p -" : "-f rawvideo -";
	ToolRun run = run_tool(kFfmpeg, input, stream, output);
	return frames_of(run, run.output, width, height);
}

Probed probe_ffprobe(const std::vector<uint8_t> &stream, int codec)
{
	std::string options = "-v error -f ";
	options.append(mosaic_stream_format_of(codec))
	        .append(" -show_frames -show_entries frame=key_frame,pict_type:stream=pix_fmt -of "
	                "json");
	ToolRun run = run_tool(kFfprobe, options, stream, "</dev/null");
	// Anything ffprobe complains of stays in the text, so that the JSON no longer parses.
	return {run.ran, run.status,
	        std::string(run.output.begin(), run.output.end()) + run.errors};
}

Decoded decode_dec265(const std::vector<uint8_t> &stream, int width, int height)
{
	if (!have_tool(kDec265))
		return {};
	// mkstemp replaces the Xs in place, so this must be a writable array. It also creates the
	// file, which the decoder then opens by name, so the descriptor can be closed at once.
	char output[] = "/tmp/zercam_dec265_XXXXXX";
	int fd = mkstemp(output);
	EXPECT_GE(fd, 0);
	if (fd >= 0)
		close(fd);
	ToolRun run = run_tool(kDec265, std::string("-q -o ") + output, stream, "</dev/null");
	std::ifstream in(output, std::ios::binary);
	std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
	unlink(output);
	return frames_of(run, bytes, width, height);
}

} // namespace alcodec_test

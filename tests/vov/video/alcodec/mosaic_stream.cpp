/*
 * Encodes raw pictures to an AVC stream on the simulated encoder by driving its registers
 * directly, and decodes such streams with an external tool. The constructor puts the parameter
 * sets at the head of stream_; each encode() then copies the source into device memory, has
 * put_slice write one header and one 512-byte command block per slice, starts core 0 once and
 * steps the device. Afterwards it reads the status from the same blocks, appends the slices to
 * stream_ and copies out the reconstruction. pictures_ numbers the calls and picks the buffers in
 * recs_, so pictures must be encoded in coding order.
 */
#include "tests/vov/video/alcodec/mosaic_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/device.h"
#include "platform/sim/zvpu/register_map.h"
#include "platform/sim/zvpu/sample_plane.h"
#include "platform/zvpu_requests.h"
#include "platform/zvpu_status.h"
#include "src/vov/video/alcodec/lib_encode/nal_header.h"
#include "src/vov/video/alcodec/lib_encode/nal_writer.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/enc_slice_param.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"
#include "tests/vov/video/alcodec/smooth_content.h"
#include "tests/vov/video/alcodec/tool_run.h"

namespace alcodec_test {

namespace {

constexpr int kMb = 16;
// Room in front of each slice's window for its header.
constexpr int32_t kHeaderRoom = 128;
// The raw bytes of a macroblock, which bound a slice's window.
constexpr int64_t kRawMbBytes = 384;
constexpr uint8_t kCanary = 0xEE;

// The pitch spans a whole row of tiles, not one line of samples: the width is rounded up to full
// tiles and multiplied by the lines in a tile. That is why the plane sizes below divide the line
// count by 4.
uint32_t tiled_pitch(int mb_width)
{
	uint64_t width = uint64_t(mb_width) * kMb;
	return uint32_t((width + plat::sim::kTileWidth - 1) / plat::sim::kTileWidth *
	                plat::sim::kTileWidth * plat::sim::kTileRows);
}

void append_unit(std::vector<uint8_t> &out, uint32_t type, const std::vector<uint8_t> &rbsp)
{
	// Escaping adds at most one byte for every two of payload, so twice the size plus 16 leaves
	// room for it, the start code and the header.
	std::vector<uint8_t> buf(rbsp.size() * 2 + 16);
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, buf.data(), int(buf.size()));
	TNalHeader header;
	AVC_GenerateNalHeader(&header, type, 1, 0, 0);
	WriteNal(&bs, 0, type, &header, rbsp.data(), int(rbsp.size()) * 8);
	out.insert(out.end(), buf.begin(), buf.begin() + bs.iBitCount / 8);
}

// A failed ASSERT returns from this helper only; the caller carries on with its next step.
void write_register(int fd, uint32_t offset, uint32_t value)
{
	plat::zvpu::ZvpuReg reg{offset, value};
	ASSERT_EQ(plat::dev_ioctl(fd, plat::zvpu::kWriteRegister, &reg), 0);
}

} // namespace

// Relies on the luma plane coming first in bytes, and on the other picture having at least as many
// luma samples.
uint64_t Yuv::luma_sse(const Yuv &other) const
{
	uint64_t sse = 0;
	for (size_t i = 0; i < size_t(width * height); i++) {
		int d = int(bytes[i]) - int(other.bytes[i]);
		sse += uint64_t(d * d);
	}
	return sse;
}

// The pitch and buffer sizes are computed from mb_width_ and mb_height_, so those two must be
// declared ahead of them in the class. The source is NV12 with chroma rounded up for odd sizes,
// and the 4096 spare bytes of the stream buffer give the last slice a tail to check.
MosaicEncoder::MosaicEncoder(plat::sim::EncoderDevice &device, const MosaicOptions &options)
        : device_(device), options_(options),
          channel_(avc_hdr_channel(0, options.num_ref, 10, options.width, options.height,
                                   options.cb_offset, options.cr_offset)),
          mb_width_((options.width + kMb - 1) / kMb), mb_height_((options.height + kMb - 1) / kMb),
          rec_pitch_(tiled_pitch(mb_width_)), list_(size_t(options.slices) * 512),
          source_(size_t(options.width * options.height +
                         2 * ((options.width + 1) / 2) * ((options.height + 1) / 2))),
          stream_buffer_(size_t(options.slices) * kHeaderRoom +
                         size_t(mb_width_ * mb_height_) * size_t(kRawMbBytes) + 4096)
{
	// For 15 macroblock rows this is 240 / 4 = 60 pitches of luma, and 3 / 2 of that, 90, with the
	// chroma.
	uint64_t rec_bytes = uint64_t(rec_pitch_) * uint64_t(mb_height_) * kMb / 4 * 3 / 2;
	// One buffer more than there are references, so the picture being written never lands on one
	// it still reads.
	for (int k = 0; k <= options.num_ref; k++)
		recs_.push_back(std::make_unique<DmaBuffer>(size_t(rec_bytes), 0xEE));
	fd_ = plat::dev_open(kZvpuPath, O_RDWR);
	EXPECT_GE(fd_, 0);
	write_register(fd_, plat::sim::zvpu::core_base(0) + plat::sim::zvpu::kCoreClock, 1);
	// Types 7 and 8 are the sequence and picture parameter sets, which a decoder needs before the
	// first slice.
	append_unit(stream_, 7, channel_->sps_rbsp);
	append_unit(stream_, 8, channel_->pps_rbsp);
}

MosaicEncoder::~MosaicEncoder()
{
	if (fd_ >= 0)
		plat::dev_close(fd_);
}

// Writes the slice header into the stream buffer and the command block into words. If the header
// fails, the ASSERT leaves before headers_ grows, which encode() allows for when it collects the
// slices.
void MosaicEncoder::put_slice(int picture, int slice, uint32_t *words, int32_t offset, int32_t room,
                              bool swap_references)
{
	// Both bounds use the same rounding, so slices meet without gap or overlap: 15 rows in 4
	// slices split at 0, 3, 7, 11 and 15. There must be no more slices than rows, or one of them
	// would be empty.
	int first_row = mb_height_ * slice / options_.slices;
	int end_row = mb_height_ * (slice + 1) / options_.slices;
	bool idr = picture == 0;
	// Early pictures have fewer predecessors than num_ref: picture 1 gets one reference even when
	// two are allowed.
	int refs = std::min(picture, options_.num_ref);

	TPictureInfoExt pic{};
	pic.tInfo.uFlags = idr ? AL_PICT_INFO_IS_IDR | AL_PICT_INFO_IS_REF : AL_PICT_INFO_IS_REF;
	pic.tInfo.eType = idr ? AL_PICT_TYPE_I : AL_PICT_TYPE_P;
	pic.tInfo.iPOC = 2 * picture;
	pic.tInfo.iFrameNum = picture;
	TPictureRefs pic_refs{};
	pic_refs.iMMCORemoveFrameNum = -1;
	pic_refs.uNumRefIdxL0 = uint8_t(refs);

	TSliceParam sp{};
	sp.MinTuSize = 2;
	// The sizes are powers of two, 3 for 8x8 and 2 for 4x4. The flag is looked up with has() first
	// because a PPS need not carry it.
	sp.MaxTuSize = channel_->pps.has("transform_8x8_mode_flag") &&
	                               channel_->pps["transform_8x8_mode_flag"]
	                       ? 3
	                       : 2;
	sp.MinCuSize = 3;
	sp.MaxCuSize = 4;
	sp.Codec = 0;
	sp.LastSlice = slice + 1 == options_.slices;
	sp.PicWidth = uint16_t((options_.width + 7) / 8);
	sp.PicHeight = uint16_t((options_.height + 7) / 8);
	sp.LumaBitDepth = 8;
	sp.ChromaBitDepth = 8;
	sp.ChromaMode = 1;
	sp.SliceQp = uint8_t(options_.qp);
	sp.SliceType = idr ? 2 : 1;
	sp.DisableLoopFilter = 1;
	sp.SliceFirstLcu = uint32_t(first_row * mb_width_);
	// The last macroblock is inclusive. For 320x240 in two slices the rows split at 7, giving 0 to
	// 139 and 140 to 299.
	sp.SliceLastLcu = uint32_t(end_row * mb_width_ - 1);
	// The clamp keeps an IDR picture, with no references, at 0 instead of wrapping to 255.
	sp.NumRefIdxL0Minus1 = uint8_t(std::max(refs - 1, 0));
	sp.Ref.RefAPresent = refs > 0;
	sp.Ref.RefIdxA = 0;
	sp.Ref.RefBPresent = refs > 1;
	sp.Ref.RefIdxB = 1;
	sp.TileWidth = uint16_t(mb_width_);
	sp.SliceNumRows = uint16_t(end_row - first_row);
	sp.NumCore = 1;
	sp.LcuWidth = uint16_t(mb_width_);
	sp.LcuHeight = uint16_t(mb_height_);
	sp.CbPicQpOffset = int8_t(options_.cb_offset);
	sp.CrPicQpOffset = int8_t(options_.cr_offset);
	sp.NumLcu = uint32_t((end_row - first_row) * mb_width_);

	TSliceHdrFrame frame{&pic, 26, &pic_refs, uint8_t(refs)};
	// The header ends exactly at offset, where the slice data begins, and may reach back no
	// further than kHeaderRoom. Its length alone is then enough to find its start.
	TSliceHdrDest dest{stream_buffer_.data(), offset, offset - kHeaderRoom,
	                   int32_t(stream_buffer_.bytes().size())};
	int32_t header = GenerateAvcSliceHeader(&channel_->chan, &frame, &sp, &dest, 0);
	ASSERT_GT(header, 0);
	headers_.push_back(header);

	// Has to precede every other write to the block; it also clears the status left by the
	// previous picture.
	std::memset(words, 0, 512);
	SliceParamToCmdRegsEnc1(&sp, words, nullptr);
	SliceParamToCmdRegsEnc2(&sp, words);
	size_t ring = recs_.size();
	DmaBuffer &rec = *recs_[size_t(picture) % ring];
	uint32_t chroma_offset = rec_pitch_ * uint32_t(mb_height_) * kMb / 4;
	uint32_t luma_size = uint32_t(options_.width * options_.height);
	words[32] = source_.phys();
	words[33] = source_.phys() + luma_size;
	words[34] = uint32_t(options_.width);
	words[36] = rec.phys();
	words[37] = rec.phys() + chroma_offset;
	words[38] = rec_pitch_;
	for (int k = 0; k < refs; k++) {
		// Exchanges the two buffers while the slice header stays as it is. 1 - k only maps 0 and 1
		// onto each other, so swapping presumes exactly two references.
		int slot = swap_references && refs > 1 ? 1 - k : k;
		// With three buffers, picture 4 is written to buffer 1 and reads picture 3 from buffer 0
		// and picture 2 from buffer 2.
		DmaBuffer &ref = *recs_[size_t(picture - 1 - slot) % ring];
		words[40 + 2 * k] = ref.phys();
		words[41 + 2 * k] = ref.phys() + chroma_offset;
	}
	words[48] = stream_buffer_.phys();
	words[49] = uint32_t(stream_buffer_.bytes().size());
	words[50] = uint32_t(offset);
	words[51] = uint32_t(room);
}

// The source must have the size given in the options, since source_ was allocated for that.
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
	std::vector<int32_t> offsets;
	std::vector<int32_t> rooms;
	// Every byte is reset for each picture, so a write outside a slice's window shows up as a
	// changed canary.
	std::fill(stream_buffer_.bytes().begin(), stream_buffer_.bytes().end(), kCanary);
	int32_t cursor = 0;
	for (int k = 0; k < options_.slices; k++) {
		int rows =
		        mb_height_ * (k + 1) / options_.slices - mb_height_ * k / options_.slices;
		// By default a slice gets the raw size of its macroblocks: 7 rows of 20 get 140 * 384 =
		// 53760 bytes. A room set in the options replaces this for every slice.
		int32_t room = options_.room
		                       ? options_.room
		                       : int32_t(int64_t(rows) * mb_width_ * kRawMbBytes / 32 * 32);
		// With a room of 1024 the windows start at 128 and 1280, each with 128 bytes in front for
		// the header.
		int32_t offset = cursor + kHeaderRoom;
		put_slice(picture, k, list_.words(512 * size_t(k)), offset, room, swap_references);
		offsets.push_back(offset);
		rooms.push_back(room);
		cursor = offset + room;
	}
	uint32_t base = plat::sim::zvpu::core_base(0);
	// The list address must be in place before the start register is written. One start covers the
	// blocks of all slices.
	write_register(fd_, base + plat::sim::zvpu::kCoreListAddress, list_.phys());
	write_register(fd_, base + plat::sim::zvpu::kCoreStart, plat::sim::zvpu::kStartEnc1);
	EXPECT_TRUE(device_.step(0));

	MosaicPicture result;
	result.rec = Yuv(options_.width, options_.height);
	for (size_t k = 0; k < offsets.size() && k < headers_.size(); k++) {
		const uint32_t *words = list_.words(512 * k);
		// One status word holds both the byte count and the overflow flag, so each is masked out.
		uint32_t size = words[plat::zvpu::kStatusStreamSize / 4];
		uint32_t bytes = size & plat::zvpu::kStreamBytesMask;
		result.overflow |= (size & plat::zvpu::kStreamOverflowBit) != 0;
		result.sse += uint64_t(words[plat::zvpu::kStatusSseHigh / 4]) << 32 |
		              words[plat::zvpu::kStatusSseHigh / 4 + 1];
		result.coefficients += words[plat::zvpu::kStatusCoeffs / 4];
		result.bytes.push_back(bytes);
		const uint8_t *window = stream_buffer_.data() + offsets[k];
		// The check runs from the end of this window to the first byte of the next header, or to
		// the end of the buffer after the last slice.
		const uint8_t *next =
		        k + 1 < offsets.size()
		                ? stream_buffer_.data() + offsets[k + 1] - headers_[k + 1]
		                : stream_buffer_.data() + stream_buffer_.bytes().size();
		result.outside_untouched &= std::all_of(window + rooms[k], next,
		                                        [](uint8_t b) { return b == kCanary; });
		// Header and data are contiguous, so one insert copies both.
		stream_.insert(stream_.end(), window - headers_[k], window + bytes);
	}

	DmaBuffer &rec = *recs_[size_t(picture) % recs_.size()];
	plat::sim::SamplePlane luma{rec.data(), rec_pitch_, true};
	plat::sim::SamplePlane chroma_plane{
	        rec.data() + rec_pitch_ * uint32_t(mb_height_) * kMb / 4, rec_pitch_, true};
	// Only the visible samples are copied; the padding up to whole macroblocks is left out.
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

#ifdef ZERCAM_FFMPEG
constexpr const char *kFfmpeg = ZERCAM_FFMPEG;
#else
constexpr const char *kFfmpeg = "";
#endif

// Raw video has no frame boundaries, so width and height must match the stream for the output to
// be cut correctly.
Decoded decode_avc(const std::vector<uint8_t> &stream, int width, int height)
{
	// The options make the tool stop at the first error instead of concealing it.
	ToolRun run = run_tool(kFfmpeg, "-nostdin -v error -xerror -err_detect +explode -f h264 -i",
	                       stream, "-f rawvideo -pix_fmt yuv420p -");
	Decoded decoded{run.ran, run.status, run.errors, {}};
	Yuv frame(width, height);
	size_t frame_bytes = frame.bytes.size();
	// An incomplete frame at the end is dropped: at 320x240 a frame is 115200 bytes, so 250000
	// bytes give two frames.
	for (size_t at = 0; at + frame_bytes <= run.output.size(); at += frame_bytes) {
		std::copy_n(run.output.begin() + long(at), frame_bytes, frame.bytes.begin());
		decoded.frames.push_back(frame);
	}
	return decoded;
}

} // namespace alcodec_test

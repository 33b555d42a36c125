// HEVC and AVC CAVLC streams of the simulated encoder's mosaic core, made the way the library
// will make them: the slice-header writer puts each slice's header in front of its window (AVC
// before the job, HEVC after it, over stale zeros), the command-word packers fill its block, and
// the device codes the slice data behind it. The test reads back the stream, the de-tiled rec of
// every picture and the status words.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/zvpu/encoder_device.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/enc_slice_param.h"
#include "tests/vov/video/alcodec/support/dma_buffer.h"
#include "tests/vov/video/alcodec/support/slice_hdr_support.h"

namespace alcodec_test {

// 8-bit 4:2:0 samples, planar: luma, then Cb, then Cr.
struct Yuv {
	int width = 0;
	int height = 0;
	std::vector<uint8_t> bytes;

	Yuv(int w, int h) : width(w), height(h), bytes(size_t(w * h + 2 * cw() * ch())) {}
	int cw() const { return (width + 1) / 2; }
	int ch() const { return (height + 1) / 2; }
	uint8_t &y(int x, int row) { return bytes[size_t(row * width + x)]; }
	uint8_t &c(int x, int row, int plane)
	{
		return bytes[size_t(width * height + plane * cw() * ch() + row * cw() + x)];
	}
	uint8_t y(int x, int row) const { return bytes[size_t(row * width + x)]; }
	uint8_t c(int x, int row, int plane) const
	{
		return bytes[size_t(width * height + plane * cw() * ch() + row * cw() + x)];
	}
	// The luma SSE against OTHER.
	uint64_t luma_sse(const Yuv &other) const;
};

// Picture N of the smooth fixture (smooth_content.h).
Yuv smooth(int width, int height, int n);

// Custom scaling lists of every size whose entries, the first (the DC of 4x4 and 8x8 blocks)
// among them, and DC values of 16x16 and 32x32 blocks all differ from the flat 16.
void custom_lists(TEncSettings &settings);

struct MosaicOptions {
	// 0 AVC, 1 HEVC.
	int codec = 0;
	int width = 64;
	int height = 64;
	int slices = 1;
	int qp = 30;
	// References the channel keeps; with 2, P pictures after the first use both.
	int num_ref = 1;
	// AVC: the pictures after the first are B pictures of one reference in each list, both
	// before them: the newer in L0, the older (the newer while there is one) in L1.
	bool b_pictures = false;
	int cb_offset = 0;
	int cr_offset = 0;
	// Bytes of each slice's window when not 0, in place of its raw size.
	int32_t room = 0;
	// HEVC: bits or-ed into the channel's eEncTools (wavefront rows, PCM, transform skip).
	uint32_t tools = 0;
	// HEVC cabac_init_flag; AVC CABAC's cabac_init_idc.
	uint8_t cabac_init = 0;
	// AVC: CABAC in place of CAVLC.
	bool avc_cabac = false;
	// Custom scaling lists in place of the settings' (flat for AVC, the default lists for
	// HEVC); the EP1 table holds the SPS's.
	bool scaling_lists = false;
	// A QP control mode, so that the parameter sets and the words enable CU QP deltas, in
	// groups CU_QP_DELTA_DEPTH below the CTB.
	bool cu_qp_delta = false;
	int cu_qp_delta_depth = 0;
	// HEVC: encoder cores, each coding one tile column of every slice (the device must have
	// as many).
	int cores = 1;
	// AVC: the length of pic_order_cnt_lsb in bits; with the QP it moves the header's zero
	// bits against the bytes written in front of the window.
	int poc_bits = 10;
};

// What one picture left behind.
struct MosaicPicture {
	Yuv rec{0, 0};
	// The status words' sums over the slices, as the library reads them.
	uint64_t sse = 0;
	uint64_t sad = 0;
	uint64_t coefficients = 0;
	uint64_t intra = 0;
	uint64_t inter = 0;
	bool overflow = false;
	// Each slice's byte count, over all its tiles.
	std::vector<uint32_t> bytes;
	// The bytes of each slice's header in front of its window, as the buffer holds them.
	std::vector<std::vector<uint8_t>> headers;
	// Each slice's entry points: the sizes of its tiles but the last.
	std::vector<std::vector<uint32_t>> entry_points;
	// Every byte between a slice's window and the next slice's header is as it was.
	bool outside_untouched = true;
	// Wavefront rows: each slice's stream-size words, one a row, and its header's entry points
	// (each offset plus 1).
	std::vector<std::vector<uint32_t>> row_words;
	std::vector<std::vector<int64_t>> row_entry_points;
};

class MosaicEncoder {
public:
	MosaicEncoder(plat::sim::EncoderDevice &device, const MosaicOptions &options);
	~MosaicEncoder();

	// Codes SOURCE as the next picture: the first an IDR picture, the others P (or B)
	// pictures.
	// SWAP_REFERENCES hands the core references A and B in each other's place, or the
	// reference before the last as A when the picture has one reference.
	MosaicPicture encode(const Yuv &source, bool swap_references = false);
	const HdrChannel &channel() const { return *channel_; }
	// Parameter sets and every picture's slices.
	const std::vector<uint8_t> &stream() const { return stream_; }

private:
	struct Window {
		int32_t offset;
		int32_t room;
	};
	TSliceParam slice_param(int picture, int slice, int refs) const;
	void set_tile(TSliceParam &sp, int core) const;
	void put_header(int picture, int slice, TSliceParam &sp, int32_t offset,
	                const TSliceParts *parts);
	void put_words(int picture, const TSliceParam &sp, uint32_t *words, int32_t offset,
	               int32_t room, bool swap_references);
	// The slice's stream-size words and the entry points of its HEADER.
	void read_rows(const TSliceParam &sp, const std::vector<uint8_t> &header,
	               MosaicPicture &picture);

	plat::sim::EncoderDevice &device_;
	const MosaicOptions options_;
	std::unique_ptr<HdrChannel> channel_;
	int lcu_;
	int lcu_width_;
	int lcu_height_;
	uint32_t rec_pitch_;
	// Each core's tile column: its first LCU column and its width.
	std::vector<int> tile_starts_;
	std::vector<int> tile_widths_;
	int fd_ = -1;
	// One command list per core.
	std::vector<std::unique_ptr<DmaBuffer>> lists_;
	DmaBuffer source_;
	DmaBuffer stream_buffer_;
	DmaBuffer ep1_;
	// A word per LCU row of the picture, each slice's from its first row on.
	DmaBuffer row_sizes_;
	std::vector<std::unique_ptr<DmaBuffer>> recs_;
	int pictures_ = 0;
	// The header bytes in front of each slice's window of the picture being coded.
	std::vector<int32_t> headers_;
	std::vector<uint8_t> stream_;
};

// A decoder's output: its exit status, what it wrote to stderr and the frames.
struct Decoded {
	bool ran = false;
	int status = -1;
	std::string errors;
	std::vector<Yuv> frames;
};
// Decodes an AVC (CODEC 0) or HEVC stream with ffmpeg, stopping at the first error.
Decoded decode_ffmpeg(const std::vector<uint8_t> &stream, int codec, int width, int height);
// What ffprobe says of a stream's frames (key_frame, pict_type) and pix_fmt, as JSON.
struct Probed {
	bool ran = false;
	int status = -1;
	std::string json;
};
Probed probe_ffprobe(const std::vector<uint8_t> &stream, int codec);
// Decodes an HEVC stream with libde265's dec265.
Decoded decode_dec265(const std::vector<uint8_t> &stream, int width, int height);

} // namespace alcodec_test

// Skipped pictures parsed by a CABAC decoder built from the standards: every macroblock or coding
// unit is skipped, the contexts are those of the slice header's QP 26 for each initialisation the
// header can announce, tiles end on byte boundaries, and small buffers give no picture.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_bitstream/cabac_encoder.h"
#include "src/vov/video/alcodec/lib_bitstream/cabac_tables.h"
#include "src/vov/video/alcodec/lib_bitstream/skipped_picture.h"
#include "tests/vov/video/alcodec/lib_bitstream/cabac_decoder.h"

namespace {

using alcodec_test::CabacContext;
using alcodec_test::CabacDecoder;
using alcodec_test::context_from_init_value;
using alcodec_test::context_from_mn;

constexpr int kSliceQp = 26;

// After a terminating 1: the stop bit was the last bit read, zeros follow to END (in bits).
void expect_trailing_bits(CabacDecoder &dec, int64_t end)
{
	alcodec_test::BitReader &reader = dec.reader();
	int64_t pos = reader.position();
	ASSERT_EQ((pos + 7) / 8 * 8, end) << "the data ends on the byte after the stop bit";
	while (reader.position() < end)
		ASSERT_EQ(reader.read_bits(1), 0u);
}

int last_bit_read(const std::vector<uint8_t> &bytes, int64_t pos)
{
	int64_t bit = pos - 1;
	return (bytes[size_t(bit / 8)] >> (7 - bit % 8)) & 1;
}

TEST(CabacEncoder, TablesHoldTheStandardsRows)
{
	using alcodec::cabac::kRangeTabLPS;
	using alcodec::cabac::kTransIdxLPS;
	const uint8_t row0[4] = {128, 176, 208, 240}, row12[4] = {77, 94, 111, 128},
	              row40[4] = {18, 22, 26, 30}, row62[4] = {6, 7, 8, 9}, row63[4] = {2, 2, 2, 2};
	EXPECT_TRUE(std::equal(row0, row0 + 4, kRangeTabLPS[0]));
	EXPECT_TRUE(std::equal(row12, row12 + 4, kRangeTabLPS[12]));
	EXPECT_TRUE(std::equal(row40, row40 + 4, kRangeTabLPS[40]));
	EXPECT_TRUE(std::equal(row62, row62 + 4, kRangeTabLPS[62]));
	EXPECT_TRUE(std::equal(row63, row63 + 4, kRangeTabLPS[63]));
	for (int s = 1; s < 63; s++) {
		for (int q = 0; q < 4; q++) {
			EXPECT_LE(kRangeTabLPS[s][q], kRangeTabLPS[s - 1][q]) << s;
			if (q > 0) {
				EXPECT_GT(kRangeTabLPS[s][q], kRangeTabLPS[s][q - 1]) << s;
			}
		}
		EXPECT_LT(kTransIdxLPS[s], s);
		EXPECT_GE(kTransIdxLPS[s], kTransIdxLPS[s - 1]);
	}
	EXPECT_EQ(kTransIdxLPS[0], 0);
	EXPECT_EQ(kTransIdxLPS[62], 38);
	EXPECT_EQ(kTransIdxLPS[63], 63);
}

TEST(CabacEncoder, RandomBinsDecodeBack)
{
	std::mt19937 rng(138);
	for (int round = 0; round < 50; round++) {
		std::vector<uint8_t> buf(8192);
		TBitStreamLite bs;
		AL_BitStreamLite_Init(&bs, buf.data(), int32_t(buf.size()));
		TCabacEncoder enc;
		CabacEncoder_Init(&enc);
		CabacContext contexts[4];
		for (CabacContext &ctx : contexts)
			ctx = {uint8_t(rng() % 63), uint8_t(rng() % 2)};
		CabacContext dec_contexts[4];
		std::copy(std::begin(contexts), std::end(contexts), dec_contexts);
		// Skewed bins run long outstanding-bit chains; a terminating 0 now and then.
		struct Bin {
			int ctx;
			uint8_t value;
		};
		std::vector<Bin> bins;
		for (int i = 0; i < 3000; i++) {
			int ctx = int(rng() % 5);
			uint8_t value = ctx == 4 ? 0 : uint8_t(rng() % (round % 2 ? 2 : 50) == 0);
			bins.push_back({ctx, value});
			if (ctx == 4)
				CabacEncoder_EncodeTerminate(&bs, &enc, 0);
			else
				CabacEncoder_EncodeDecision(&bs, &enc, &contexts[ctx].state,
				                            &contexts[ctx].mps, value);
		}
		CabacEncoder_EncodeTerminate(&bs, &enc, 1);
		CabacEncoder_Flush(&bs, &enc);
		ASSERT_FALSE(bs.isOverflow);
		int bits = AL_BitStreamLite_GetBitsCount(&bs);
		ASSERT_EQ(bits % 8, 0);

		CabacDecoder dec(buf);
		for (size_t i = 0; i < bins.size(); i++) {
			const Bin &b = bins[i];
			int value =
			        b.ctx == 4 ? dec.terminate() : dec.decision(dec_contexts[b.ctx]);
			ASSERT_EQ(value, b.value) << "round " << round << " bin " << i;
		}
		ASSERT_EQ(dec.terminate(), 1);
		EXPECT_EQ(last_bit_read(buf, dec.reader().position()), 1);
		expect_trailing_bits(dec, bits);
	}
}

// H.264 Table 9-13, ctxIdx 11 (mb_skip_flag of P slices, ctxIdxInc 0) by cabac_init_idc.
constexpr int kAvcSkipMN[3][2] = {{23, 33}, {22, 25}, {29, 16}};

void parse_avc(const std::vector<uint8_t> &buf, const TSkippedPicture &pict, int mbs, int idc)
{
	CabacContext ctx = context_from_mn(kAvcSkipMN[idc][0], kAvcSkipMN[idc][1], kSliceQp);
	CabacDecoder dec(buf);
	for (int mb = 1; mb <= mbs; mb++) {
		ASSERT_EQ(dec.decision(ctx), 1) << "mb_skip_flag of " << mb;
		ASSERT_EQ(dec.terminate(), mb == mbs ? 1 : 0) << "end_of_slice_flag of " << mb;
	}
	EXPECT_EQ(last_bit_read(buf, dec.reader().position()), 1);
	expect_trailing_bits(dec, pict.iNumBits);
}

TEST(SkippedPicture, AvcMacroblocksParseAsSkipped)
{
	for (int mbs : {1, 99, 8160})
		for (int idc = 0; idc < 3; idc++) {
			SCOPED_TRACE(std::to_string(mbs) + " macroblocks, cabac_init_idc " +
			             std::to_string(idc));
			std::vector<uint8_t> buf(size_t(std::max(mbs / 2, 16)), 0xEE);
			TSkippedPicture pict{};
			pict.pBuffer = buf.data();
			pict.iBufSize = int32_t(buf.size());
			ASSERT_EQ(AL_AVC_GenerateSkippedPicture(&pict, mbs, true, idc), 1);
			EXPECT_EQ(pict.iNumBins, 2 * mbs);
			EXPECT_EQ(pict.iNumTiles, 0);
			EXPECT_EQ(pict.iNumBits % 8, 0);
			parse_avc(buf, pict, mbs, idc);
			if (mbs == 8160) {
				// The copy behind the slice header escapes 00 00 0x; so long a run
				// of skips must cost little besides zero bytes.
				size_t bytes = size_t(pict.iNumBits / 8);
				size_t zeros = size_t(
				        std::count(buf.begin(), buf.begin() + long(bytes), 0));
				EXPECT_GT(zeros * 10, bytes * 8) << zeros << " of " << bytes;
			}
		}
}

TEST(SkippedPicture, AvcCavlcWritesNothing)
{
	std::vector<uint8_t> buf(16, 0xEE);
	TSkippedPicture pict{};
	pict.pBuffer = buf.data();
	pict.iBufSize = 16;
	ASSERT_EQ(AL_AVC_GenerateSkippedPicture(&pict, 99, false, 0), 1);
	EXPECT_EQ(pict.iNumBits, 0);
	EXPECT_EQ(pict.iNumBins, 0);
	EXPECT_EQ(std::count(buf.begin(), buf.end(), 0xEE), 16);

	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, buf.data(), 16);
	AVC_WriteSkipRun(&bs, 3);
	// ue(3) = 00100, the stop bit, zeros.
	EXPECT_EQ(AL_BitStreamLite_GetBitsCount(&bs), 8);
	EXPECT_EQ(buf[0], 0x24);
}

// One HEVC picture's geometry and tiles.
struct HevcCase {
	int width, height;
	std::vector<uint16_t> cols, rows;
};

constexpr int kLog2Ctb = 5;
constexpr int kLog2MinCu = 3;

// H.265 Table 9-5 onwards, initType 1 and 2: split_cu_flag, cu_skip_flag, merge_idx.
struct HevcInitValues {
	int split[3];
	int skip[3];
	int merge;
} constexpr kHevcInit[3] = {
        {{139, 141, 157}, {0, 0, 0}, 0},
        {{107, 139, 126}, {197, 185, 201}, 122},
        {{107, 139, 126}, {197, 185, 201}, 137},
};

// Parses one tile with the syntax of H.265 7.3.8 and the context selection of 9.3.4.2.2, with
// availability from 6.4.1: in the picture, in the same tile.
class HevcParser {
public:
	HevcParser(const HevcCase &c, int init_type)
	        : w_((c.width + 7) / 8 * 8), h_((c.height + 7) / 8 * 8), grid_w_(w_ / 8),
	          depth_(size_t(grid_w_ * (h_ / 8)), -1), tile_id_(depth_.size(), 0)
	{
		int tile = 0, y0 = 0;
		for (uint16_t rows : c.rows) {
			int x0 = 0;
			for (uint16_t cols : c.cols) {
				for (int y = y0; y < std::min(h_, y0 + rows * 32); y += 8)
					for (int x = x0; x < std::min(w_, x0 + cols * 32); x += 8)
						tile_id_[at(x, y)] = tile;
				tiles_.push_back({x0, y0, std::min(w_, x0 + cols * 32),
				                  std::min(h_, y0 + rows * 32)});
				x0 += cols * 32;
				tile++;
			}
			y0 += rows * 32;
		}
		const HevcInitValues &init = kHevcInit[init_type];
		for (int i = 0; i < 3; i++) {
			split_[i] = context_from_init_value(init.split[i], kSliceQp);
			skip_[i] = context_from_init_value(init.skip[i], kSliceQp);
		}
		merge_ = context_from_init_value(init.merge, kSliceQp);
		init_ = init;
	}

	int tiles() const { return int(tiles_.size()); }

	// Returns the coding units parsed.
	int parse_tile(int tile, std::span<const uint8_t> bytes, bool last)
	{
		for (int i = 0; i < 3; i++) {
			split_[i] = context_from_init_value(init_.split[i], kSliceQp);
			skip_[i] = context_from_init_value(init_.skip[i], kSliceQp);
		}
		merge_ = context_from_init_value(init_.merge, kSliceQp);
		CabacDecoder dec(bytes);
		const Tile &t = tiles_[size_t(tile)];
		int cus = 0;
		for (int y = t.y0; y < t.y1; y += 32)
			for (int x = t.x0; x < t.x1; x += 32) {
				cus += quadtree(dec, x, y, kLog2Ctb, 0);
				bool last_ctb = x + 32 >= t.x1 && y + 32 >= t.y1;
				EXPECT_EQ(dec.terminate(), last && last_ctb ? 1 : 0)
				        << "end_of_slice_segment_flag at " << x << "," << y;
				if (last_ctb && !last) {
					EXPECT_EQ(dec.terminate(), 1) << "end_of_subset_one_bit";
				}
			}
		std::vector<uint8_t> copy(bytes.begin(), bytes.end());
		EXPECT_EQ(last_bit_read(copy, dec.reader().position()), 1);
		expect_trailing_bits(dec, int64_t(bytes.size()) * 8);
		for (int y = t.y0; y < t.y1; y += 8)
			for (int x = t.x0; x < t.x1; x += 8)
				EXPECT_GE(depth_[at(x, y)], 0) << "uncovered " << x << "," << y;
		return cus;
	}

private:
	struct Tile {
		int x0, y0, x1, y1;
	};

	size_t at(int x, int y) const { return size_t((y / 8) * grid_w_ + x / 8); }

	bool available(int x, int y, int xn, int yn) const
	{
		return xn >= 0 && yn >= 0 && xn < w_ && yn < h_ && depth_[at(xn, yn)] >= 0 &&
		       tile_id_[at(xn, yn)] == tile_id_[at(x, y)];
	}

	int quadtree(CabacDecoder &dec, int x, int y, int log2, int depth)
	{
		int size = 1 << log2;
		int split;
		if (x + size <= w_ && y + size <= h_ && log2 > kLog2MinCu) {
			int inc = (available(x, y, x - 1, y) && depth_[at(x - 1, y)] > depth) +
			          (available(x, y, x, y - 1) && depth_[at(x, y - 1)] > depth);
			split = dec.decision(split_[inc]);
		} else {
			split = log2 > kLog2MinCu;
		}
		if (split) {
			int half = size / 2, cus = 0;
			for (int i = 0; i < 4; i++) {
				int xi = x + half * (i % 2), yi = y + half * (i / 2);
				if (xi < w_ && yi < h_)
					cus += quadtree(dec, xi, yi, log2 - 1, depth + 1);
			}
			return cus;
		}
		// Every coded CU is skipped, so a neighbour's cu_skip_flag is 1 when available.
		int inc = available(x, y, x - 1, y) + available(x, y, x, y - 1);
		EXPECT_EQ(dec.decision(skip_[inc]), 1) << "cu_skip_flag at " << x << "," << y;
		EXPECT_EQ(dec.decision(merge_), 0) << "merge_idx at " << x << "," << y;
		for (int yy = y; yy < y + size; yy += 8)
			for (int xx = x; xx < x + size; xx += 8)
				depth_[at(xx, yy)] = depth;
		return 1;
	}

	int w_, h_, grid_w_;
	std::vector<int> depth_;
	std::vector<int> tile_id_;
	std::vector<Tile> tiles_;
	HevcInitValues init_;
	CabacContext split_[3], skip_[3], merge_;
};

std::vector<HevcCase> hevc_cases()
{
	return {
	        {1920, 1080, {60}, {34}},   {1920, 1080, {30, 30}, {17, 17}},
	        {1918, 1080, {60}, {34}},   {1918, 1080, {31, 29}, {20, 14}},
	        {208, 120, {7}, {4}},       {208, 120, {6, 1}, {3, 1}},
	        {208, 120, {3, 4}, {2, 2}}, {16, 8, {1}, {1}},
	        {72, 40, {3}, {2}},         {72, 40, {2, 1}, {1, 1}},
	        {72, 40, {1, 2}, {1, 1}},   {72, 40, {2, 1}, {2}},
	};
}

std::string name(const HevcCase &c)
{
	return std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
	       std::to_string(c.cols.size()) + "x" + std::to_string(c.rows.size()) + " tiles";
}

int ctbs(const HevcCase &c)
{
	return ((c.width + 31) / 32) * ((c.height + 31) / 32);
}

// The buffer the channel set-up gives: half a byte per CTB, at least 16 bytes per tile.
size_t setup_floor(const HevcCase &c)
{
	return size_t(std::max(ctbs(c) / 2, 16 * int(c.cols.size() * c.rows.size())));
}

// A record over BUF, with counts that a refusal must clear.
TSkippedPicture record_over(std::vector<uint8_t> &buf)
{
	TSkippedPicture pict{};
	pict.pBuffer = buf.data();
	pict.iBufSize = int32_t(buf.size());
	pict.iNumBits = 77;
	return pict;
}

int generate(TSkippedPicture &pict, const HevcCase &c)
{
	return AL_HEVC_GenerateSkippedPicture(&pict, c.width, c.height, kLog2Ctb, kLog2MinCu,
	                                      int(c.cols.size()), int(c.rows.size()), c.cols.data(),
	                                      c.rows.data());
}

TEST(SkippedPicture, HevcCodingUnitsParseAsSkippedInEveryTile)
{
	for (const HevcCase &c : hevc_cases()) {
		SCOPED_TRACE(name(c));
		std::vector<uint8_t> buf(setup_floor(c), 0xEE);
		TSkippedPicture pict = record_over(buf);
		ASSERT_EQ(generate(pict, c), 1);
		ASSERT_EQ(pict.iNumTiles, int(c.cols.size() * c.rows.size()));
		for (int init_type : {1, 2}) {
			SCOPED_TRACE(init_type);
			HevcParser parser(c, init_type);
			size_t offset = 0;
			for (int t = 0; t < pict.iNumTiles; t++) {
				size_t size = size_t(pict.iTileSizes[t]);
				ASSERT_LE(offset + size, buf.size());
				parser.parse_tile(
				        t, std::span<const uint8_t>(buf).subspan(offset, size),
				        t == pict.iNumTiles - 1);
				offset += size;
			}
			EXPECT_EQ(int64_t(offset) * 8, pict.iNumBits);
		}
	}
}

TEST(SkippedPicture, HevcEdgeCodingUnits)
{
	// 8 pixels past a CTB multiple: the right-edge CTBs hold only their left 8-pixel column,
	// four minimum CUs each; bins of the one tile: 3 per full CTB, 2 per 8x8 CU, terminations.
	std::vector<uint8_t> buf(64);
	TSkippedPicture pict{};
	pict.pBuffer = buf.data();
	pict.iBufSize = int32_t(buf.size());
	const uint16_t cols[] = {3}, rows[] = {1};
	ASSERT_EQ(AL_HEVC_GenerateSkippedPicture(&pict, 72, 32, kLog2Ctb, kLog2MinCu, 1, 1, cols,
	                                         rows),
	          1);
	EXPECT_EQ(pict.iNumBins, 2 * 3 + 4 * 2 + 3);
}

TEST(SkippedPicture, SmallBuffersGiveNoPicture)
{
	for (const HevcCase &c : hevc_cases()) {
		SCOPED_TRACE(name(c));
		std::vector<uint8_t> full(setup_floor(c));
		TSkippedPicture whole = record_over(full);
		ASSERT_EQ(generate(whole, c), 1);
		size_t needed = size_t(whole.iNumBits / 8);
		for (size_t size : {size_t(0), size_t(1), needed / 2, needed - 1}) {
			// Exactly SIZE bytes, so ASan sees any write past them.
			std::vector<uint8_t> buf(size);
			TSkippedPicture pict = record_over(buf);
			EXPECT_EQ(generate(pict, c), 0) << size;
			EXPECT_EQ(pict.iNumBits, 0);
			EXPECT_EQ(pict.iNumTiles, 0);
		}
	}
	for (int mbs : {1, 99, 8160}) {
		SCOPED_TRACE(mbs);
		std::vector<uint8_t> full(size_t(std::max(mbs / 2, 16)));
		TSkippedPicture whole = record_over(full);
		ASSERT_EQ(AL_AVC_GenerateSkippedPicture(&whole, mbs, true, 0), 1);
		size_t needed = size_t(whole.iNumBits / 8);
		for (size_t size : {size_t(0), size_t(1), needed / 2, needed - 1}) {
			std::vector<uint8_t> buf(size);
			TSkippedPicture pict = record_over(buf);
			EXPECT_EQ(AL_AVC_GenerateSkippedPicture(&pict, mbs, true, 0), 0) << size;
			EXPECT_EQ(pict.iNumBits, 0);
			EXPECT_EQ(pict.iNumBins, 0);
		}
	}
}

TEST(SkippedPicture, RefusedGeometriesAndRecords)
{
	std::vector<uint8_t> buf(256);
	TSkippedPicture pict{};
	pict.pBuffer = buf.data();
	pict.iBufSize = int32_t(buf.size());
	const uint16_t two[] = {1, 1}, three[] = {1, 1, 1}, zero[] = {3, 0};
	struct Case {
		const char *what;
		int cols;
		const uint16_t *widths;
		int rows;
		const uint16_t *heights;
	} cases[] = {
	        {"columns short of the picture", 1, two, 2, two},
	        {"columns past the picture", 3, three, 2, two},
	        {"rows past the picture", 2, two, 3, three},
	        {"an empty column", 2, zero, 2, two},
	        {"no columns", 0, two, 2, two},
	};
	for (const Case &c : cases)
		EXPECT_EQ(AL_HEVC_GenerateSkippedPicture(&pict, 64, 64, kLog2Ctb, kLog2MinCu,
		                                         c.cols, c.rows, c.widths, c.heights),
		          0)
		        << c.what;
	EXPECT_EQ(AL_HEVC_GenerateSkippedPicture(nullptr, 64, 64, kLog2Ctb, kLog2MinCu, 2, 2, two,
	                                         two),
	          0);
	TSkippedPicture no_buffer{};
	EXPECT_EQ(AL_AVC_GenerateSkippedPicture(&no_buffer, 1, true, 0), 0);
	EXPECT_EQ(AL_AVC_GenerateSkippedPicture(nullptr, 1, true, 0), 0);
}

} // namespace

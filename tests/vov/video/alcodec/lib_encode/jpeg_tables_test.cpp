// The JPEG core's tables against libjpeg: its quality scaling and standard Huffman tables are the
// oracle for ours, and a JFIF assembled from the EP1 bytes alone (tables and codes as the core
// would use them) must decode to the expected samples.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_bitstream/bit_stream_lite.h"
#include "src/vov/video/alcodec/lib_common/zig_zag.h"
#include "src/vov/video/alcodec/lib_encode/jpeg_tables.h"

namespace {

using alcodec::kZigZag8x8;

// A parameter buffer whose bytes start as 0xEE, so a test can tell a byte the builders left alone
// from one they wrote. The descriptor points into the vector's storage: resizing the vector or
// using a copy of this struct would leave tMD referring to other memory.
struct Ep1 {
	explicit Ep1(size_t size) : bytes(size, 0xEE)
	{
		std::memset(&ep, 0, sizeof ep);
		ep.tMD.pVirtualAddr = reinterpret_cast<AL_VADDR>(bytes.data());
		ep.tMD.uSize = uint32_t(bytes.size());
	}
	// Assembles the value from single bytes, lowest first, so the check fixes the byte order in
	// the buffer whatever the host's own order is.
	uint32_t word(size_t offset) const
	{
		return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
		       uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
	}
	uint16_t half(size_t offset) const
	{
		return uint16_t(bytes[offset] | bytes[offset + 1] << 8);
	}
	std::vector<uint8_t> bytes;
	TBufferEP ep;
};

// Lossy sizes: tables and reciprocals, then 2 + 16 + 348 + 22 or 2 + 8 + 174 + 22 words.
constexpr size_t kChromaBytes = 384 + 4 * 388;
// One quantiser table takes 64 bytes plus 64 reciprocals of 2 bytes, 192 in all; the Huffman part
// adds 4 * 206 = 824, giving 1016.
constexpr size_t kMonoBytes = 192 + 4 * 206;

// libjpeg's compression defaults: its quality scaling and the standard Huffman tables.
struct LibjpegDefaults {
	explicit LibjpegDefaults(int quality)
	{
		// libjpeg needs the error manager in place before the object is created, and the input
		// colour space before the defaults are chosen. cinfo keeps a pointer to jerr, so the two
		// must stay together in one object that is not copied.
		cinfo.err = jpeg_std_error(&jerr);
		jpeg_create_compress(&cinfo);
		cinfo.in_color_space = JCS_YCbCr;
		cinfo.input_components = 3;
		jpeg_set_defaults(&cinfo);
		// TRUE limits the steps to 255, the baseline range, so each expected value fits the single
		// byte our table has for it.
		jpeg_set_quality(&cinfo, quality, TRUE);
	}
	~LibjpegDefaults() { jpeg_destroy_compress(&cinfo); }
	jpeg_compress_struct cinfo;
	jpeg_error_mgr jerr;
};

// Runs one step beyond each end of the quality range, where the builder must clamp as the oracle
// is made to: -1 and 0 act as 1, and 101 acts as 100.
TEST(JpegTables, QuantTablesFollowTheQualityScaleOfEveryQuality)
{
	for (int quality = -1; quality <= 101; quality++) {
		SCOPED_TRACE(quality);
		LibjpegDefaults libjpeg(std::clamp(quality, 1, 100));
		Ep1 ep1(kChromaBytes);
		JpegBuildQuantTables(quality, true, &ep1.ep);
		for (int table = 0; table < 2; table++) {
			const JQUANT_TBL *expected = libjpeg.cinfo.quant_tbl_ptrs[table];
			for (int k = 0; k < 64; k++) {
				// The byte tables are in zig-zag order but the reciprocals are in raster order, so
				// the same coefficient is looked up at k in one and at raster in the other.
				int raster = kZigZag8x8[size_t(k)];
				uint8_t d = ep1.bytes[size_t(64 * table + k)];
				ASSERT_EQ(d, expected->quantval[raster])
				        << "table " << table << " k " << k;
				// The reciprocal is 65536 / d rounded, less one. For d = 16 it is 65544 / 16 =
				// 4096, stored as 4095; for d = 1 it is 65535, which would not fit 16 bits without
				// the subtraction.
				ASSERT_EQ(ep1.half(size_t(128 + 128 * table + 2 * raster)),
				          (d / 2 + 65536) / d - 1);
			}
		}
		// The first byte of the Huffman part must still hold the fill value, which shows the
		// quantiser builder stops at its own end.
		EXPECT_EQ(ep1.bytes[384], 0xEE);
	}
}

TEST(JpegTables, WorkedQuantValues)
{
	Ep1 ep1(kChromaBytes);
	JpegBuildQuantTables(50, true, &ep1.ep);
	// K.1's first entries in zig-zag order: 16, 11, 12, 14, 12, 10; K.2's: 17, 18, 18, 24.
	const uint8_t luma[] = {16, 11, 12, 14, 12, 10};
	const uint8_t chroma[] = {17, 18, 18, 24};
	EXPECT_TRUE(std::equal(std::begin(luma), std::end(luma), ep1.bytes.begin()));
	EXPECT_TRUE(std::equal(std::begin(chroma), std::end(chroma), ep1.bytes.begin() + 64));
	EXPECT_EQ(ep1.half(128), 4095u);
	JpegBuildQuantTables(100, true, &ep1.ep);
	for (size_t k = 0; k < 128; k++)
		ASSERT_EQ(ep1.bytes[k], 1);
	for (size_t k = 128; k < 384; k += 2)
		ASSERT_EQ(ep1.half(k), 65535u);
	Ep1 mono(kMonoBytes);
	JpegBuildQuantTables(50, false, &mono.ep);
	// Without a chroma table the reciprocals follow directly after the 64 luma bytes, and the
	// Huffman part starts at 192 instead of 384.
	EXPECT_EQ(mono.half(64), 4095u);
	EXPECT_EQ(mono.bytes[192], 0xEE);
}

// The T.81 Annex C code of every symbol of a BITS / HUFFVAL pair.
struct Code {
	int length = 0;
	uint32_t code = 0;
};

// Codes of one length count upward, and moving to the next length doubles the running value. With
// counts 0, 1, 5, 1 the codes are 00, then 010 to 110, then 1110. The result is indexed by symbol,
// and a symbol the table lacks keeps length 0.
std::vector<Code> canonical_codes(const JHUFF_TBL &table)
{
	std::vector<Code> codes(256);
	uint32_t code = 0;
	int k = 0;
	for (int length = 1; length <= 16; length++) {
		for (int i = 0; i < table.bits[length]; i++)
			codes[table.huffval[k++]] = {length, code++};
		code <<= 1;
	}
	return codes;
}

int symbol_count(const JHUFF_TBL &table)
{
	int count = 0;
	// libjpeg keeps the count for length n in bits[n], so element 0 is not part of the sum.
	for (int length = 1; length <= 16; length++)
		count += table.bits[length];
	return count;
}

// Checks one table's BITS words and entries against libjpeg's table; returns HUFFVAL rebuilt from
// the entries' chain.
std::vector<uint8_t> check_table(const Ep1 &ep1, size_t bits_offset, size_t entries_offset,
                                 const std::vector<int> &symbols, const JHUFF_TBL &expected)
{
	for (int w = 0; w < 4; w++) {
		// Four counts share a word with the shortest length in the top byte: counts 0, 1, 5, 1
		// make 0x00010501.
		uint32_t word = ep1.word(bits_offset + 4 * size_t(w));
		for (int b = 0; b < 4; b++)
			EXPECT_EQ((word >> (24 - 8 * b)) & 0xFF, expected.bits[1 + 4 * w + b]);
	}
	std::vector<Code> codes = canonical_codes(expected);
	std::vector<uint8_t> next(256, 0);
	int first = -1;
	for (size_t i = 0; i < symbols.size(); i++) {
		// An entry holds the code length less one in its top byte, the code in the middle 16 bits,
		// and the symbol that follows in HUFFVAL in the low byte.
		uint32_t entry = ep1.word(entries_offset + 4 * i);
		const Code &code = codes[size_t(symbols[i])];
		EXPECT_EQ(int(entry >> 24) + 1, code.length) << "symbol " << symbols[i];
		EXPECT_EQ((entry >> 8) & 0xFFFF, code.code) << "symbol " << symbols[i];
		next[size_t(symbols[i])] = uint8_t(entry);
		// Canonical codes only count up, so just the first symbol of the table has an all-zero
		// code. That symbol is where the chain starts.
		if (code.code == 0)
			first = symbols[i];
	}
	std::vector<uint8_t> huffval;
	// 0xFF ends the chain. The size limit also ends it, so a wrong link that forms a loop fails
	// the comparison instead of hanging the test.
	for (int s = first; s != 0xFF && huffval.size() < symbols.size(); s = next[size_t(s)])
		huffval.push_back(uint8_t(s));
	return huffval;
}

std::vector<int> dc_symbols()
{
	std::vector<int> symbols;
	for (int category = 0; category < 12; category++)
		symbols.push_back(category);
	return symbols;
}

// Lists the symbols in the order of the table's entries: all 16 runs for size 1, then for size 2
// and so on. Run r with size s sits at 16 * (s - 1) + r, followed by 0xF0 at 160 and 0x00, end of
// block, at 161.
std::vector<int> ac_symbols()
{
	std::vector<int> symbols;
	for (int size = 1; size <= 10; size++)
		for (int run = 0; run < 16; run++)
			symbols.push_back(run << 4 | size);
	symbols.push_back(0xF0);
	symbols.push_back(0x00);
	return symbols;
}

TEST(JpegTables, HuffmanTablesAreTheTypicalTablesOfAnnexK)
{
	LibjpegDefaults libjpeg(50);
	const JHUFF_TBL &dc_luma = *libjpeg.cinfo.dc_huff_tbl_ptrs[0];
	const JHUFF_TBL &ac_luma = *libjpeg.cinfo.ac_huff_tbl_ptrs[0];
	const JHUFF_TBL &dc_chroma = *libjpeg.cinfo.dc_huff_tbl_ptrs[1];
	const JHUFF_TBL &ac_chroma = *libjpeg.cinfo.ac_huff_tbl_ptrs[1];
	auto huffval = [](const JHUFF_TBL &table) {
		return std::vector<uint8_t>(table.huffval, table.huffval + symbol_count(table));
	};
	struct Case {
		bool chroma;
		size_t base;
		size_t size;
	} cases[] = {{true, 384, kChromaBytes}, {false, 192, kMonoBytes}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.chroma);
		Ep1 ep1(c.size);
		JpegBuildHuffmanTables(c.chroma, false, &ep1.ep);
		// The byte just before the Huffman part belongs to the quantiser tables, so this builder
		// must not touch it.
		EXPECT_EQ(ep1.bytes[c.base - 1], 0xEE);
		EXPECT_EQ(ep1.word(c.base), 1u);
		EXPECT_EQ(ep1.word(c.base + 4), 0u);
		size_t bits = c.base + 8;
		// Each table has 16 bytes of counts, which makes four tables with chroma and two without.
		// The entries start after the last of them.
		size_t entries = bits + (c.chroma ? 64 : 32);
		EXPECT_EQ(check_table(ep1, bits, entries, ac_symbols(), ac_luma), huffval(ac_luma));
		// Within a component pair the AC table comes first, both in the counts and in the entries,
		// so the DC entries begin after 162 AC entries.
		EXPECT_EQ(check_table(ep1, bits + 16, entries + 4 * 162, dc_symbols(), dc_luma),
		          huffval(dc_luma));
		// Symbol 0x01 has the 2-bit code 00 and is followed by symbol 0x02.
		EXPECT_EQ(ep1.word(entries), 0x01000002u);
		// End of block has the 4-bit code 1010 and is followed by symbol 0x04.
		EXPECT_EQ(ep1.word(entries + 4 * 161), 0x03000A04u);
		EXPECT_EQ(ep1.word(bits + 16), 0x00010501u);
		EXPECT_EQ(ep1.word(bits + 20), 0x01010101u);
		EXPECT_EQ(ep1.word(bits + 24), 0x01000000u);
		EXPECT_EQ(ep1.word(bits + 28), 0u);
		// One component pair takes 162 AC and 12 DC entries, 174 words.
		size_t end = entries + 4 * 174;
		if (c.chroma) {
			EXPECT_EQ(check_table(ep1, bits + 32, end, ac_symbols(), ac_chroma),
			          huffval(ac_chroma));
			EXPECT_EQ(
			        check_table(ep1, bits + 48, end + 4 * 162, dc_symbols(), dc_chroma),
			        huffval(dc_chroma));
			end += 4 * 174;
		}
		for (size_t w = 0; w < 22; w++)
			EXPECT_EQ(ep1.word(end + 4 * w), 0u);
		// Confirms that the parts checked above fill the buffer exactly, so the size constants and
		// the layout agree.
		EXPECT_EQ(end + 4 * 22, c.size);
	}
}

TEST(JpegTables, LosslessHuffmanPartHoldsTheDcTablesAlone)
{
	LibjpegDefaults libjpeg(50);
	for (bool chroma : {false, true}) {
		SCOPED_TRACE(chroma);
		// Here the part starts at offset 0 with no quantiser tables before it. After the two
		// leading words come the counts, then 12 DC entries and 6 zero words per table, and 22
		// closing words.
		size_t words = chroma ? 2 + 8 + 12 + 6 + 12 + 22 : 2 + 4 + 12 + 6 + 22;
		Ep1 ep1(4 * words);
		JpegBuildHuffmanTables(chroma, true, &ep1.ep);
		EXPECT_EQ(ep1.word(0), 1u);
		size_t entries = chroma ? 40 : 24;
		// The rebuilt HUFFVAL is not used here; the comparisons of counts, lengths and codes
		// happen inside the call.
		check_table(ep1, 8, entries, dc_symbols(), *libjpeg.cinfo.dc_huff_tbl_ptrs[0]);
		for (size_t w = 0; w < 6; w++)
			EXPECT_EQ(ep1.word(entries + 48 + 4 * w), 0u);
		if (chroma)
			check_table(ep1, 24, entries + 72, dc_symbols(),
			            *libjpeg.cinfo.dc_huff_tbl_ptrs[1]);
	}
}

TEST(JpegTables, DensityOfEachAspectRatio)
{
	struct Case {
		uint32_t aspect;
		uint16_t x, y;
	} cases[] = {{0, 16, 9}, {1, 1, 1}, {2, 4, 3}, {3, 16, 9},
	             {4, 1, 1},  {5, 1, 1}, {99, 1, 1}};
	for (const Case &c : cases) {
		// Zero is not a valid answer for any row, so a call that failed to write its outputs would
		// be noticed.
		uint16_t x = 0, y = 0;
		setDensity(c.aspect, &x, &y);
		EXPECT_EQ(x, c.x) << c.aspect;
		EXPECT_EQ(y, c.y) << c.aspect;
	}
}

// A baseline JFIF built from the EP1 bytes only: DQT from the zig-zag tables, DHT from the BITS
// words and the HUFFVAL the entries' chain gives, and a scan of flat blocks coded with the
// entries' codes, as the JPEG core codes them.
class Jfif {
public:
	// Only a reference to the buffer is kept, so it must outlive this object. The second pair of
	// offsets is computed for gray too, but build() uses it only with chroma.
	Jfif(const Ep1 &ep1, bool chroma) : ep1_(ep1), chroma_(chroma)
	{
		base_ = chroma ? 384 : 192;
		size_t entries = base_ + 8 + (chroma ? 64 : 32);
		ac_entries_[0] = entries;
		dc_entries_[0] = entries + 4 * 162;
		ac_entries_[1] = entries + 4 * 174;
		dc_entries_[1] = ac_entries_[1] + 4 * 162;
	}

	// DC levels per block: 4 luma blocks of one 16x16 MCU (or one 8x8 block in gray), then Cb
	// and Cr.
	std::vector<uint8_t> build(const std::vector<int> &dc_levels, int width, int height)
	{
		std::vector<uint8_t> out = {0xFF, 0xD8};
		for (int t = 0; t < (chroma_ ? 2 : 1); t++) {
			segment(out, 0xDB, 65);
			out.push_back(uint8_t(t));
			out.insert(out.end(), ep1_.bytes.begin() + 64 * t,
			           ep1_.bytes.begin() + 64 * t + 64);
		}
		int components = chroma_ ? 3 : 1;
		segment(out, 0xC0, 6 + 3 * components);
		out.insert(out.end(), {8, uint8_t(height >> 8), uint8_t(height),
		                       uint8_t(width >> 8), uint8_t(width), uint8_t(components)});
		// Luma sampling 0x22 against 0x11 for chroma is what makes one MCU hold four luma blocks,
		// the block order scan() writes. Gray uses 0x11 and a single block.
		for (int c = 0; c < components; c++)
			out.insert(out.end(),
			           {uint8_t(c + 1), uint8_t(chroma_ && c == 0 ? 0x22 : 0x11),
			            uint8_t(c == 0 ? 0 : 1)});
		for (int t = 0; t < (chroma_ ? 2 : 1); t++) {
			// The DC counts sit 16 bytes after the AC counts of the same pair, and pairs are 32
			// bytes apart.
			dht(out, 0x00 | t, base_ + 8 + 16 + 32 * size_t(t), dc_entries_[t], 12);
			dht(out, 0x10 | t, base_ + 8 + 32 * size_t(t), ac_entries_[t], 162);
		}
		segment(out, 0xDA, 4 + 2 * components);
		out.push_back(uint8_t(components));
		for (int c = 0; c < components; c++)
			out.insert(out.end(), {uint8_t(c + 1), uint8_t(c == 0 ? 0x00 : 0x11)});
		// A baseline scan covers all coefficients, 0 to 63, with no successive approximation.
		out.insert(out.end(), {0, 63, 0});
		scan(out, dc_levels);
		out.insert(out.end(), {0xFF, 0xD9});
		return out;
	}

private:
	// The caller gives the payload size alone. The length field counts its own two bytes but not
	// the marker, so a payload of 65 is written as 67.
	static void segment(std::vector<uint8_t> &out, uint8_t marker, size_t length)
	{
		out.insert(out.end(),
		           {0xFF, marker, uint8_t((length + 2) >> 8), uint8_t(length + 2)});
	}

	void dht(std::vector<uint8_t> &out, int klass, size_t bits, size_t entries, int count)
	{
		segment(out, 0xC4, 1 + 16 + size_t(count));
		out.push_back(uint8_t(klass));
		for (int w = 0; w < 4; w++) {
			uint32_t word = ep1_.word(bits + 4 * size_t(w));
			for (int b = 0; b < 4; b++)
				out.push_back(uint8_t(word >> (24 - 8 * b)));
		}
		// HUFFVAL: the symbol whose code is all zeros of the shortest length, then the
		// chain.
		int first = -1, first_length = 99;
		// The low byte of an entry names a symbol, not an entry index, so the links are stored by
		// symbol before the chain is followed.
		std::vector<int> next(256, -1);
		for (int i = 0; i < count; i++) {
			uint32_t entry = ep1_.word(entries + 4 * size_t(i));
			int symbol = symbol_at(klass >> 4, i);
			next[size_t(symbol)] = int(entry & 0xFF);
			if (((entry >> 8) & 0xFFFF) == 0 && int(entry >> 24) < first_length) {
				first = symbol;
				first_length = int(entry >> 24);
			}
		}
		// Exactly count symbols are written, so the end mark in the last entry never reaches the
		// file.
		for (int s = first, n = 0; n < count; s = next[size_t(s)], n++)
			out.push_back(uint8_t(s));
	}

	// Gives the symbol of entry i, in the same order as ac_symbols(): entry 17 is run 1 with size
	// 2, symbol 0x12.
	static int symbol_at(int ac, int i)
	{
		if (!ac)
			return i;
		if (i < 160)
			return (i % 16) << 4 | (i / 16 + 1);
		return i == 160 ? 0xF0 : 0x00;
	}

	void put_code(TBitStreamLite *bs, size_t entries, int index)
	{
		uint32_t entry = ep1_.word(entries + 4 * size_t(index));
		// The stored length is one less than the real one, so it is raised again before the bits
		// are written.
		AL_BitStreamLite_PutBits(bs, uint8_t((entry >> 24) + 1), (entry >> 8) & 0xFFFF);
	}

	void scan(std::vector<uint8_t> &out, const std::vector<int> &dc_levels)
	{
		std::vector<uint8_t> raw(256);
		TBitStreamLite bs;
		AL_BitStreamLite_Init(&bs, raw.data(), int32_t(raw.size()));
		int pred[3] = {0, 0, 0};
		for (size_t b = 0; b < dc_levels.size(); b++) {
			// Blocks 0 to 3 are luma, 4 is component 1 and 5 is component 2. Each component
			// predicts from its own previous DC level, while both chroma components share one
			// Huffman table.
			int component = !chroma_ || b < 4 ? 0 : int(b) - 3;
			int table = component == 0 ? 0 : 1;
			int diff = dc_levels[b] - pred[component];
			pred[component] = dc_levels[b];
			int category = diff == 0 ? 0 : floorLog2(uint32_t(std::abs(diff))) + 1;
			put_code(&bs, dc_entries_[table], category);
			// The category is the bit length of the difference, and a negative one is sent as diff
			// - 1 cut to that length. Going from 8 to -16 gives -24, category 5, and -25 & 31 = 7.
			// A zero difference has no extra bits.
			if (category)
				AL_BitStreamLite_PutBits(&bs, uint8_t(category),
				                         uint32_t(diff > 0 ? diff : diff - 1) &
				                                 ((1u << category) - 1));
			// Entry 161 is end of block: all AC coefficients are zero, which makes the block flat.
			put_code(&bs, ac_entries_[table], 161);
		}
		// JPEG pads the last byte of a scan with one bits.
		AL_BitStreamLite_AlignWithBits(&bs, 1);
		ASSERT_FALSE(bs.isOverflow);
		for (int i = 0; i < AL_BitStreamLite_GetBitsCount(&bs) / 8; i++) {
			out.push_back(raw[size_t(i)]);
			// A 0xFF byte inside the scan needs a zero byte after it, or a decoder would take it
			// for a marker.
			if (raw[size_t(i)] == 0xFF)
				out.push_back(0x00);
		}
	}

	const Ep1 &ep1_;
	bool chroma_;
	size_t base_;
	size_t ac_entries_[2];
	size_t dc_entries_[2];
};

struct JpegError {
	// This must stay the first member: libjpeg hands back a pointer to the manager alone, and the
	// error handler casts it to the whole struct.
	jpeg_error_mgr mgr;
	jmp_buf jump;
	std::string message;
};

// Decodes to Y, Cb, Cr samples (no colour conversion); an empty result with MESSAGE set on error.
std::vector<uint8_t> decode(const std::vector<uint8_t> &jfif, std::string &message)
{
	jpeg_decompress_struct cinfo;
	JpegError error;
	cinfo.err = jpeg_std_error(&error.mgr);
	// libjpeg's default handler ends the process and a replacement must not return, so this one
	// saves the text and jumps back into decode().
	error.mgr.error_exit = [](j_common_ptr common) {
		auto *err = reinterpret_cast<JpegError *>(common->err);
		char text[JMSG_LENGTH_MAX];
		(*common->err->format_message)(common, text);
		err->message = text;
		longjmp(err->jump, 1);
	};
	std::vector<uint8_t> samples;
	jpeg_create_decompress(&cinfo);
	// An error in one of the libjpeg calls below arrives here a second time with a nonzero result,
	// and the decoder is released before returning.
	if (setjmp(error.jump)) {
		message = error.message;
		jpeg_destroy_decompress(&cinfo);
		return {};
	}
	jpeg_mem_src(&cinfo, jfif.data(), static_cast<unsigned long>(jfif.size()));
	jpeg_read_header(&cinfo, TRUE);
	// The output format has to be chosen after the header is read and before decompression starts.
	// Keeping YCbCr lets the samples be compared without rounding from a colour conversion.
	cinfo.out_color_space = cinfo.num_components == 3 ? JCS_YCbCr : JCS_GRAYSCALE;
	cinfo.do_fancy_upsampling = FALSE;
	jpeg_start_decompress(&cinfo);
	size_t row_bytes = size_t(cinfo.output_width) * size_t(cinfo.output_components);
	samples.resize(row_bytes * cinfo.output_height);
	// jpeg_read_scanlines advances output_scanline itself, which both moves the row pointer and
	// ends the loop.
	while (cinfo.output_scanline < cinfo.output_height) {
		JSAMPROW row = samples.data() + row_bytes * cinfo.output_scanline;
		jpeg_read_scanlines(&cinfo, &row, 1);
	}
	jpeg_finish_decompress(&cinfo);
	jpeg_destroy_decompress(&cinfo);
	return samples;
}

TEST(JpegTables, JfifFromTheTablesDecodes)
{
	struct Case {
		bool chroma;
		int quality;
	} cases[] = {{false, 50}, {false, 90}, {true, 50}, {true, 90}};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.chroma ? "4:2:0" : "gray") + " q " +
		             std::to_string(c.quality));
		Ep1 ep1(c.chroma ? kChromaBytes : kMonoBytes);
		JpegBuildQuantTables(c.quality, c.chroma, &ep1.ep);
		JpegBuildHuffmanTables(c.chroma, false, &ep1.ep);
		// DC levels that are multiples of 8 decode exactly: sample = 128 + level x q / 8.
		std::vector<int> levels =
		        c.chroma ? std::vector<int>{8, -16, 0, 24, -8, 16} : std::vector<int>{-24};
		int size = c.chroma ? 16 : 8;
		std::vector<uint8_t> jfif = Jfif(ep1, c.chroma).build(levels, size, size);
		std::string message;
		std::vector<uint8_t> samples = decode(jfif, message);
		ASSERT_EQ(message, "");
		ASSERT_EQ(samples.size(), size_t(size * size * (c.chroma ? 3 : 1)));
		uint8_t luma_q = ep1.bytes[0];
		uint8_t chroma_q = c.chroma ? ep1.bytes[64] : 0;
		for (int y = 0; y < size; y++)
			for (int x = 0; x < size; x++) {
				// Luma blocks are numbered left to right and then down: x = 3, y = 9 lies in block
				// 2.
				int block = c.chroma ? (y / 8) * 2 + x / 8 : 0;
				size_t at = size_t(y * size + x) * (c.chroma ? 3 : 1);
				// At quality 50 the luma step is 16, so level 8 gives 128 + 8 * 16 / 8 = 144 and
				// level -16 gives 96.
				ASSERT_EQ(samples[at], 128 + levels[size_t(block)] * luma_q / 8)
				        << x << "," << y;
				if (c.chroma) {
					// One chroma block covers the whole 16x16 picture, so every pixel has the same
					// Cb and Cr. With a step of 17, level -8 gives 111.
					ASSERT_EQ(samples[at + 1], 128 + levels[4] * chroma_q / 8);
					ASSERT_EQ(samples[at + 2], 128 + levels[5] * chroma_q / 8);
				}
			}
	}
}

} // namespace

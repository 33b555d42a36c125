/*
 * Turns a channel's EP1 buffer into the quantisation and Huffman tables the JPEG file carries,
 * checking the Huffman part on the way. The two readers walk the lossy and the lossless layout by
 * fixed byte offsets and pass each table's counts and entries to build_table, by way of dc_table
 * for DC. No length is passed in, so the caller must have the bytes given by the matching size
 * function readable, for the same chroma flag. A table that disagrees with itself only adds to the
 * problems list; reading goes on.
 */
#include "platform/sim/zvpu/jpeg_ep1.h"

#include <algorithm>

namespace plat::sim {

namespace {

constexpr uint64_t kQuantBytes = 64;
constexpr uint64_t kReciprocalBytes = 128;
constexpr int kDcSymbols = 12;
// Sizes 1 to 10 by runs 0 to 15, then the run of 16 zeros and the end of block.
constexpr int kAcSymbols = 162;
constexpr int kAcSizes = 10;
constexpr uint8_t kZeroRun = 0xF0;
constexpr uint8_t kEndOfBlock = 0x00;
constexpr uint8_t kLastInList = 0xFF;
// Lossless: the words 1 and 0 and the counts of each component's DC table, its luma entries, six
// zero words, then the chroma entries.
constexpr uint64_t lossless_luma_entries(uint64_t components)
{
	return 8 + 16 * components;
}
// With chroma the luma entries start at byte 40, and 12 entries plus six zero words, 72 bytes, put
// the chroma ones at 112.
constexpr uint64_t kLosslessChromaEntries = lossless_luma_entries(2) + 4 * (kDcSymbols + 6);

uint32_t word_at(const uint8_t *bytes, uint64_t offset)
{
	return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
	       uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

// The Huffman part lies behind all quantisation tables and all reciprocals: at byte 192 for luma
// alone, 384 with chroma.
uint64_t huffman_offset(bool chroma)
{
	return chroma ? 2 * (kQuantBytes + kReciprocalBytes) : kQuantBytes + kReciprocalBytes;
}

JpegQuant read_quant(const uint8_t *ep1, uint64_t table, uint64_t reciprocals)
{
	JpegQuant quant;
	for (size_t k = 0; k < 64; k++) {
		quant.zigzag[k] = ep1[table + k];
		quant.reciprocal[k] =
		        uint16_t(ep1[reciprocals + 2 * k] | ep1[reciprocals + 2 * k + 1] << 8);
	}
	return quant;
}

struct HuffmanEntry {
	uint8_t symbol;
	uint8_t length;
	uint16_t bits;
	uint8_t next;
};

// The entries of one table, in the order EP1 lists them, and the counts it gives.
JpegHuffman build_table(const std::array<uint8_t, 16> &counts, std::vector<HuffmanEntry> entries,
                        const char *name, std::vector<std::string> &problems)
{
	JpegHuffman table;
	table.counts = counts;
	std::array<uint8_t, 16> seen{};
	for (const HuffmanEntry &entry : entries) {
		// A bad entry gets no code, and skipping it keeps entry.length - 1 a valid index into
		// seen.
		if (entry.length == 0 || entry.length > 16 || entry.bits >> entry.length != 0) {
			problems.push_back(std::string(name) +
			                   ": a length outside 1-16 or a code longer than it");
			continue;
		}
		table.codes[entry.symbol] = {entry.bits, entry.length};
		seen[entry.length - 1]++;
	}
	std::sort(entries.begin(), entries.end(), [](const HuffmanEntry &a, const HuffmanEntry &b) {
		return a.length != b.length ? a.length < b.length : a.bits < b.bits;
	});
	for (const HuffmanEntry &entry : entries)
		table.values.push_back(entry.symbol);
	if (seen != counts)
		problems.push_back(std::string(name) + ": code lengths differ from the counts");
	// The decoder assigns codes from the counts alone, in value-list order.
	uint32_t code = 0;
	// With counts 0, 1, 5 the one code of length 2 is 00; the next code, 01, is shifted to 010, so
	// length 3 takes 010 to 110. The bound on k stops counts that add up to more than the entries
	// from reading past them.
	size_t k = 0;
	bool canonical = true;
	for (int length = 1; length <= 16; length++, code <<= 1)
		for (int i = 0; i < counts[size_t(length - 1)] && k < entries.size();
		     i++, k++, code++)
			canonical &= entries[k].length == length && entries[k].bits == code;
	if (!canonical)
		problems.push_back(std::string(name) + ": codes are not those the counts assign");
	bool chained = !entries.empty() && entries[0].bits == 0;
	for (size_t i = 0; i < entries.size(); i++)
		chained &= entries[i].next ==
		           (i + 1 < entries.size() ? entries[i + 1].symbol : kLastInList);
	if (!chained)
		problems.push_back(std::string(name) + ": the next-symbol chain breaks");
	return table;
}

// The word 0x02000403 gives length 3, code 100 and next symbol 3. A top byte of 0xFF wraps to
// length 0, which build_table refuses.
HuffmanEntry entry_at(const uint8_t *ep1, uint64_t offset, uint8_t symbol)
{
	uint32_t word = word_at(ep1, offset);
	return {symbol, uint8_t((word >> 24) + 1), uint16_t(word >> 8), uint8_t(word)};
}

// The shortest length sits in a word's top byte: a first word of 0x00010501 means 0, 1, 5 and 1
// codes of lengths 1 to 4.
std::array<uint8_t, 16> counts_at(const uint8_t *ep1, uint64_t offset)
{
	std::array<uint8_t, 16> counts{};
	for (size_t w = 0; w < 4; w++) {
		uint32_t word = word_at(ep1, offset + 4 * w);
		for (size_t b = 0; b < 4; b++)
			counts[4 * w + b] = uint8_t(word >> (24 - 8 * b));
	}
	return counts;
}

void check_start(const uint8_t *ep1, uint64_t at, std::vector<std::string> &problems)
{
	if (word_at(ep1, at) != 1 || word_at(ep1, at + 4) != 0)
		problems.push_back("EP1 Huffman part does not start with the words 1 and 0");
}

// The DC table of component C (0 luma, 1 chroma): its counts and its 12 entries.
JpegHuffman dc_table(const uint8_t *ep1, uint64_t counts, uint64_t entries, uint64_t c,
                     std::vector<std::string> &problems)
{
	std::vector<HuffmanEntry> dc;
	for (int category = 0; category < kDcSymbols; category++)
		dc.push_back(entry_at(ep1, entries + 4 * uint64_t(category), uint8_t(category)));
	return build_table(counts_at(ep1, counts), std::move(dc), c == 0 ? "DC luma" : "DC chroma",
	                   problems);
}

} // namespace

uint64_t jpeg_ep1_bytes(bool chroma)
{
	uint64_t tables = chroma ? 2 : 1;
	// This comes to 192 + 4 * 184 = 928 bytes for luma alone and 384 + 4 * 366 = 1848 with chroma.
	return huffman_offset(chroma) + 4 * (2 + tables * (8 + kAcSymbols + kDcSymbols));
}

JpegTables read_jpeg_ep1(const uint8_t *ep1, bool chroma, std::vector<std::string> &problems)
{
	JpegTables tables;
	uint64_t components = chroma ? 2 : 1;
	for (uint64_t c = 0; c < components; c++)
		tables.quant.push_back(read_quant(ep1, c * kQuantBytes,
		                                  components * kQuantBytes + c * kReciprocalBytes));
	uint64_t at = huffman_offset(chroma);
	check_start(ep1, at, problems);
	uint64_t counts = at + 8;
	// Each component has 32 bytes of counts, AC before DC. The entries offset runs on through both
	// components, so the reads below must keep EP1's order.
	uint64_t entries = counts + 32 * components;
	for (uint64_t c = 0; c < components; c++) {
		// The size is the outer loop: run 2 with size 3 is symbol 0x23 and entry 34, counted from
		// 0.
		std::vector<HuffmanEntry> ac;
		for (int size = 1; size <= kAcSizes; size++)
			for (int run = 0; run < 16; run++, entries += 4)
				ac.push_back(entry_at(ep1, entries, uint8_t(run << 4 | size)));
		ac.push_back(entry_at(ep1, entries, kZeroRun));
		ac.push_back(entry_at(ep1, entries + 4, kEndOfBlock));
		entries += 8;
		tables.ac.push_back(build_table(counts_at(ep1, counts + 32 * c), std::move(ac),
		                                c == 0 ? "AC luma" : "AC chroma", problems));
		tables.dc.push_back(dc_table(ep1, counts + 32 * c + 16, entries, c, problems));
		entries += 4 * kDcSymbols;
	}
	return tables;
}

uint64_t jpeg_ep1_lossless_bytes(bool chroma)
{
	return chroma ? kLosslessChromaEntries + 4 * kDcSymbols
	              : lossless_luma_entries(1) + 4 * kDcSymbols;
}

JpegTables read_jpeg_ep1_lossless(const uint8_t *ep1, bool chroma,
                                  std::vector<std::string> &problems)
{
	JpegTables tables;
	check_start(ep1, 0, problems);
	uint64_t components = chroma ? 2 : 1;
	// The counts of both components precede luma's entries, which so start at byte 24 without
	// chroma.
	uint64_t luma_entries = lossless_luma_entries(components);
	tables.dc.push_back(dc_table(ep1, 8, luma_entries, 0, problems));
	if (chroma)
		tables.dc.push_back(dc_table(ep1, 8 + 16, kLosslessChromaEntries, 1, problems));
	return tables;
}

} // namespace plat::sim

// The tables a JPEG channel leaves for the JPEG core in its EP1 buffer, as the core reads them:
// quantisation tables in zig-zag order with their reciprocals in raster order, and per Huffman
// table the 16 counts of codes by length and one code entry per symbol (length - 1 in bits 24-31,
// the code in bits 8-23, the next symbol of the table's value list in bits 0-7, 0xFF after the
// last). The value list a decoder needs is rebuilt from the entries: their symbols sorted by
// (length, code), which the next-symbol chain from the all-zeros code must confirm.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat::sim {

struct JpegQuant {
	// As the file's DQT carries it.
	std::array<uint8_t, 64> zigzag{};
	// Raster order: q = sign(F) * ((|F| * r + 2^15) >> 16).
	std::array<uint16_t, 64> reciprocal{};
};

struct JpegHuffman {
	struct Code {
		uint16_t bits = 0;
		uint8_t length = 0;
	};
	std::array<uint8_t, 16> counts{};
	std::vector<uint8_t> values;
	// By symbol; length 0 where the table has no code.
	std::array<Code, 256> codes{};
};

struct JpegTables {
	// Luma, then chroma when the picture has it.
	std::vector<JpegQuant> quant;
	// DC and AC tables of luma, then of chroma.
	std::vector<JpegHuffman> dc;
	std::vector<JpegHuffman> ac;
};

// Bytes of EP1 the lossy tables take (the zero words after the entries not counted).
uint64_t jpeg_ep1_bytes(bool chroma);

// Reads the lossy tables from EP1 (jpeg_ep1_bytes(CHROMA) bytes). Entries that disagree with
// the counts or their chain are noted in PROBLEMS; the tables are then still what the entries
// code.
JpegTables read_jpeg_ep1(const uint8_t *ep1, bool chroma, std::vector<std::string> &problems);

// Bytes of EP1 the lossless tables take: only DC tables, and no quantisation.
uint64_t jpeg_ep1_lossless_bytes(bool chroma);

// Reads the lossless tables (jpeg_ep1_lossless_bytes(CHROMA) bytes): the DC tables of luma and,
// with CHROMA, of chroma, checked as the lossy ones are.
JpegTables read_jpeg_ep1_lossless(const uint8_t *ep1, bool chroma,
                                  std::vector<std::string> &problems);

} // namespace plat::sim

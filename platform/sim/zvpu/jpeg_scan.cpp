/*
 * Packs Huffman codes and their extra bits into bytes, highest bit first. Everything but the
 * restart marker goes through put_bits, which keeps the unfinished byte between calls, so finish
 * must follow the last code or its bits are lost.
 */
#include "platform/sim/zvpu/jpeg_scan.h"

#include <bit>
#include <cstdlib>

#include "platform/sim/zvpu/jpeg_block.h"

namespace plat::sim {

namespace {

constexpr uint8_t kScanZeroRun = 0xF0;
constexpr uint8_t kScanEndOfBlock = 0x00;
constexpr uint8_t kFirstRestart = 0xD0;

// The magnitude category: the bits |VALUE| takes.
int category(int32_t value)
{
	return std::bit_width(uint32_t(std::abs(value)));
}

// A negative value is sent as its ones' complement in CATEGORY bits.
uint32_t extra_bits(int32_t value, int size)
{
	// For -5 in 3 bits, -6 keeps its low bits 010, the complement of 101. Size 0 leaves no bits.
	uint32_t bits = uint32_t(value < 0 ? value - 1 : value);
	return bits & ((1u << size) - 1);
}

} // namespace

void JpegScanWriter::put_bits(uint32_t value, int count)
{
	for (int k = count - 1; k >= 0; k--) {
		pending_ = pending_ << 1 | ((value >> k) & 1);
		if (++pending_bits_ < 8)
			continue;
		auto byte = uint8_t(pending_);
		out_.push_back(byte);
		if (byte == 0xFF)
			out_.push_back(0x00);
		pending_ = 0;
		pending_bits_ = 0;
	}
}

void JpegScanWriter::put_code(const JpegHuffman &table, uint8_t symbol)
{
	const JpegHuffman::Code &code = table.codes[symbol];
	put_bits(code.bits, code.length);
}

void JpegScanWriter::put_difference(const JpegHuffman &table, int32_t difference)
{
	int size = category(difference);
	put_code(table, uint8_t(size));
	put_bits(extra_bits(difference, size), size);
}

void JpegScanWriter::put_block(const std::array<int32_t, 64> &levels, const JpegHuffman &dc,
                               const JpegHuffman &ac, int32_t &prediction)
{
	put_difference(dc, levels[0] - prediction);
	prediction = levels[0];
	int run = 0;
	for (size_t k = 1; k < 64; k++) {
		int32_t level = levels[kJpegZigZag[k]];
		if (level == 0) {
			run++;
			continue;
		}
		// 18 zeros before a level give one run of 16 and a symbol with run 2. Trailing zeros never
		// get here; the end of block covers them.
		for (; run > 15; run -= 16)
			put_code(ac, kScanZeroRun);
		int size = category(level);
		put_code(ac, uint8_t(run << 4 | size));
		put_bits(extra_bits(level, size), size);
		run = 0;
	}
	// When the last coefficient is not zero the block is full and takes no end code.
	if (run > 0)
		put_code(ac, kScanEndOfBlock);
}

void JpegScanWriter::finish()
{
	if (pending_bits_ > 0)
		put_bits((1u << (8 - pending_bits_)) - 1, 8 - pending_bits_);
}

void JpegScanWriter::restart(uint32_t count)
{
	finish();
	// Written straight to the output, as put_bits would stuff a zero after the 0xFF.
	out_.push_back(0xFF);
	out_.push_back(uint8_t(kFirstRestart + count % 8));
}

} // namespace plat::sim

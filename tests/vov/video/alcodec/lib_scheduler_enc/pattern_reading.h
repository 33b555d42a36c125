// Reading back what the pattern core wrote: its tags, under the slice data's escaping, and the
// CRC it takes of a source.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/sim/zvpu/pattern_tag.h"
#include "tests/vov/video/alcodec/support/bit_reader.h"

namespace alcodec_test {

// The CRC-32 of zlib, bit by bit.
inline uint32_t crc32_of(const std::vector<uint8_t> &bytes)
{
	uint32_t crc = 0xFFFFFFFFu;
	for (uint8_t byte : bytes) {
		crc ^= byte;
		for (int k = 0; k < 8; k++)
			crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
	}
	return ~crc;
}

// Slice data without its emulation-prevention bytes.
inline std::vector<uint8_t> unescape(std::span<const uint8_t> data, int leading_zeros)
{
	std::vector<uint8_t> rbsp;
	int zeros = leading_zeros;
	for (uint8_t byte : data) {
		if (zeros >= 2 && byte == 3) {
			zeros = 0;
			continue;
		}
		rbsp.push_back(byte);
		zeros = byte == 0 ? zeros + 1 : 0;
	}
	return rbsp;
}

// Slice k's tag, read past its header tail bits.
inline plat::sim::PatternTag read_tag(std::span<const uint8_t> rbsp, uint32_t tail_bits,
                                      uint32_t &tail)
{
	alcodec_test::BitReader reader(rbsp);
	tail = reader.read_bits(int(tail_bits));
	uint32_t words[5];
	for (uint32_t &word : words) {
		word = 0;
		for (int shift = 0; shift < 32; shift += 8)
			word |= reader.read_bits(8) << shift;
	}
	return {words[0], words[1], words[2], words[3], words[4]};
}

} // namespace alcodec_test

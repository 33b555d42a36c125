// A bit reader typed from H.264 9.1 (read_bits, Exp-Golomb parsing), so the writer's output is
// checked by the standard's parsing rule rather than by the writer run backwards.
#pragma once

#include <cstdint>
#include <span>

namespace alcodec_test {

class BitReader {
public:
	explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

	uint32_t read_bits(int n)
	{
		uint32_t value = 0;
		for (int i = 0; i < n; i++) {
			uint8_t byte = bytes_[pos_ / 8];
			value = value << 1 | ((byte >> (7 - pos_ % 8)) & 1);
			pos_++;
		}
		return value;
	}

	// ue(v): codeNum = 2^leadingZeroBits - 1 + read_bits(leadingZeroBits).
	uint32_t read_ue()
	{
		int leading_zero_bits = -1;
		for (uint32_t b = 0; !b; leading_zero_bits++)
			b = read_bits(1);
		uint64_t code = (uint64_t(1) << leading_zero_bits) - 1;
		uint64_t suffix = 0;
		for (int i = 0; i < leading_zero_bits; i++)
			suffix = suffix << 1 | read_bits(1);
		return uint32_t(code + suffix);
	}

	// se(v): (-1)^(k+1) Ceil(k / 2) of codeNum k.
	int32_t read_se()
	{
		uint64_t k = read_ue();
		int64_t magnitude = int64_t((k + 1) / 2);
		return int32_t(k % 2 ? magnitude : -magnitude);
	}

	bool byte_aligned() const { return pos_ % 8 == 0; }
	int64_t position() const { return pos_; }

private:
	std::span<const uint8_t> bytes_;
	int64_t pos_ = 0;
};

} // namespace alcodec_test

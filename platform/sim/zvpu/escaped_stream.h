// Slice data as the encoder core emits it: bits packed most significant first, ended by a stop bit
// and zero bits to the byte boundary, then escaped so that no two zero bytes are followed by a byte
// of 3 or less (an emulation-prevention byte 3 goes between).
#pragma once

#include <cstdint>
#include <vector>

namespace plat::sim {

class BitPacker {
public:
	// The low COUNT bits of VALUE, COUNT at most 32.
	void put_bits(uint32_t value, int count);
	void put_byte(uint8_t byte) { put_bits(byte, 8); }
	// Exp-Golomb codes, unsigned and signed; VALUE below 2^31 in magnitude.
	void put_ue(uint32_t value);
	void put_se(int32_t value);
	uint64_t bit_count() const { return uint64_t(bytes_.size()) * 8 + uint64_t(pending_bits_); }
	// A 1 bit, then zero bits to the byte boundary: the stop bit that ends the data, or the
	// alignment that ends a substream within it.
	void align();
	// The stop bit and the alignment; the bytes are final after it.
	std::vector<uint8_t> finish();

private:
	std::vector<uint8_t> bytes_;
	uint32_t pending_ = 0;
	int pending_bits_ = 0;
};

// RBSP escaped as it continues a stream whose last LEADING_ZEROS bytes (0 to 2) are zero.
std::vector<uint8_t> escape_rbsp(const std::vector<uint8_t> &rbsp, int leading_zeros);

} // namespace plat::sim

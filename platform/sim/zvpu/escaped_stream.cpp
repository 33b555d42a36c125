/*
 * Packs bits into bytes through one partial byte that the put calls share, and escapes a finished
 * payload in a separate pass, so bit counts exclude the escape bytes.
 */
#include "platform/sim/zvpu/escaped_stream.h"

namespace plat::sim {

void BitPacker::put_bits(uint32_t value, int count)
{
	for (int bit = count - 1; bit >= 0; bit--) {
		pending_ = pending_ << 1 | ((value >> bit) & 1);
		if (++pending_bits_ == 8) {
			bytes_.push_back(uint8_t(pending_));
			pending_ = 0;
			pending_bits_ = 0;
		}
	}
}

void BitPacker::put_ue(uint32_t value)
{
	uint64_t code = uint64_t(value) + 1;
	int length = 0;
	// Ends with the index of the top set bit: value 4 gives code 5 (101), length 2, written 00101.
	while (code >> (length + 1))
		length++;
	put_bits(0, length);
	if (length >= 32) {
		put_bits(uint32_t(code >> 32), length + 1 - 32);
		put_bits(uint32_t(code), 32);
	} else {
		put_bits(uint32_t(code), length + 1);
	}
}

void BitPacker::put_se(int32_t value)
{
	// Maps 1, -1, 2 to 1, 2, 3; widening first keeps negating INT32_MIN from overflowing.
	put_ue(value > 0 ? uint32_t(value) * 2 - 1 : uint32_t(-int64_t(value)) * 2);
}

void BitPacker::align()
{
	put_bits(1, 1);
	if (pending_bits_)
		put_bits(0, 8 - pending_bits_);
}

std::vector<uint8_t> BitPacker::finish()
{
	align();
	return std::move(bytes_);
}

std::vector<uint8_t> escape_rbsp(const std::vector<uint8_t> &rbsp, int leading_zeros)
{
	std::vector<uint8_t> escaped;
	escaped.reserve(rbsp.size() + rbsp.size() / 2 + 1);
	int zeros = leading_zeros;
	for (uint8_t byte : rbsp) {
		if (zeros >= 2 && byte <= 3) {
			escaped.push_back(3);
			// The inserted 3 breaks the run: 0 0 0 0 becomes 0 0 3 0 0.
			zeros = 0;
		}
		escaped.push_back(byte);
		zeros = byte == 0 ? zeros + 1 : 0;
	}
	return escaped;
}

} // namespace plat::sim

// The CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320), with which the simulated encoder
// names the source a job read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace plat::sim {

namespace crc32_detail {

constexpr std::array<uint32_t, 256> make_table()
{
	std::array<uint32_t, 256> table{};
	for (uint32_t n = 0; n < 256; n++) {
		uint32_t c = n;
		for (int k = 0; k < 8; k++)
			c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
		table[n] = c;
	}
	return table;
}

inline constexpr std::array<uint32_t, 256> kTable = make_table();

} // namespace crc32_detail

class Crc32 {
public:
	void add(const uint8_t *data, size_t count)
	{
		for (size_t i = 0; i < count; i++)
			crc_ = crc32_detail::kTable[(crc_ ^ data[i]) & 0xff] ^ (crc_ >> 8);
	}
	uint32_t value() const { return ~crc_; }

private:
	uint32_t crc_ = 0xFFFFFFFFu;
};

} // namespace plat::sim

// SHA-256 (FIPS 180-4), so the relay stand-in can report the hash of a reassembled image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wifisim {

class Sha256 {
public:
	Sha256();
	void update(std::string_view bytes);
	// The digest as 64 lower-case hex digits; the object starts over afterwards.
	std::string hex_digest();

private:
	void compress(const uint8_t *block);

	std::array<uint32_t, 8> state_;
	std::array<uint8_t, 64> block_{};
	size_t block_used_ = 0;
	uint64_t total_bytes_ = 0;
};

std::string sha256_hex(std::string_view bytes);

} // namespace wifisim

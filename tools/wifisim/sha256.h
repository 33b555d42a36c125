// SHA-256 of a reassembled image, so the relay stand-in can report it; the hashing is nettle's.
#pragma once

#include <nettle/sha2.h>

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
	sha256_ctx context_;
};

std::string sha256_hex(std::string_view bytes);

} // namespace wifisim

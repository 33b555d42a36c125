/*
 * Wraps nettle's SHA-256 context so that bytes can be added in pieces, with the same digest as if
 * they had come at once.
 */
#include "tools/wifisim/sha256.h"

#include <cstdint>
#include <cstdio>

namespace wifisim {

Sha256::Sha256()
{
	sha256_init(&context_);
}

void Sha256::update(std::string_view bytes)
{
	sha256_update(&context_, bytes.size(), reinterpret_cast<const uint8_t *>(bytes.data()));
}

std::string Sha256::hex_digest()
{
	uint8_t digest[SHA256_DIGEST_SIZE];
	// Also starts the context over.
	sha256_digest(&context_, sizeof digest, digest);
	std::string hex;
	for (const uint8_t byte : digest) {
		// Two digits and the terminating zero; %02x keeps the leading zero, so 0x0a becomes "0a".
		char digits[3];
		snprintf(digits, sizeof digits, "%02x", byte);
		hex += digits;
	}
	return hex;
}

std::string sha256_hex(std::string_view bytes)
{
	Sha256 hash;
	hash.update(bytes);
	return hash.hex_digest();
}

} // namespace wifisim

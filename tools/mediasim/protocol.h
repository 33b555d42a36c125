// The service's own reading of the protocol: how a type word splits, which codes exist and how
// each is exchanged. Kept apart from the client's tables so a mistake on one side shows up.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mediasim {

enum class Pattern {
	// One request with a body, no reply.
	Set,
	// One request with the caller's record; the reply has exactly its size.
	Get,
	// One request without body; the reply is a record of the size the client expects.
	Fetch,
	// One request carrying a record handed out before, no reply.
	Release,
	// One request without body; the reply describes the new channel.
	Create,
	// A request without body is answered with an empty audio frame; the filled frame comes back
	// as a second request of the same type word.
	SendFrame,
};

// The two codes the service answers itself.
inline constexpr uint32_t kCodeCreateChannel = 0x000001;
inline constexpr uint32_t kCodeDestroyChannel = 0x000002;
// Channel types the protocol allows.
inline constexpr unsigned kChannelTypes = 7;

struct CodeInfo {
	uint32_t code;
	std::string_view name;
	Pattern pattern;
};

struct TypeWord {
	unsigned chn_type;
	uint32_t code;
	bool reply;
	// Bit 31 must stay clear on the wire.
	bool high_bit;
};

TypeWord decode_word(uint32_t word);
uint32_t request_word(unsigned chn_type, uint32_t code);
uint32_t reply_word(uint32_t request);

// The code's entry, or none for a code the protocol does not know.
std::optional<CodeInfo> find_code(uint32_t code);

// Every code, in table order.
const CodeInfo *codes_begin();
const CodeInfo *codes_end();

const char *pattern_name(Pattern pattern);

} // namespace mediasim

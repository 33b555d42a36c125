// The service's answer to a channel creation, checked before anything of it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

struct SyncCreateReply {
	int32_t semKey;
	int32_t wallType;
	int32_t wallArg;
	uint32_t wallPhyBase;
	// The attribute bytes behind the fixed header, exactly chnAttrSize of them.
	std::span<const unsigned char> attributes;
};

// BODY holds the received bytes. None unless it holds the whole header and 0 <= chnAttrSize <=
// the bytes that follow it.
std::optional<SyncCreateReply> parse_create_reply(std::span<const unsigned char> body);

/*
 * Splits a received creation reply into its header fields and the attribute bytes.
 */
#include "src/sync/sync_create_reply.h"

#include <cstring>

#include "vov_sync.h"

std::optional<SyncCreateReply> parse_create_reply(std::span<const unsigned char> body)
{
	SyncChnCreateReply header;
	if (body.size() < sizeof header)
		return std::nullopt;
	std::memcpy(&header, body.data(), sizeof header);
	// With a 20-byte header, a 30-byte body leaves 10: chnAttrSize 10 passes, 11 is refused.
	size_t room = body.size() - sizeof header;
	if (header.chnAttrSize < 0 || static_cast<size_t>(header.chnAttrSize) > room)
		return std::nullopt;
	// The attributes point into BODY, so they last no longer than its buffer.
	return SyncCreateReply{
	        header.semKey, header.wallType, header.wallArg, header.wallPhyBase,
	        body.subspan(sizeof header, static_cast<size_t>(header.chnAttrSize))};
}

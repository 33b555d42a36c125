// The walk over the packs of a fetched encoded stream, shared by the stream threads and the
// snapshot: each pack as one piece, or as two when it wraps around the end of the ring. The
// fetcher already refuses a record whose packs leave the ring; the walk bounds them again (at most
// five packs, each inside the ring), so no reader is ever handed bytes outside it.
#pragma once

#include <cstdint>
#include <functional>

#include "vov_sync.h"

namespace qv {

// Takes one piece of a pack; false stops the walk.
using PackPiece = std::function<bool(unsigned char *data, int32_t length)>;

enum class PackWalk {
	// Every piece that fits the ring was handed on, at least one byte in all.
	handed,
	// PIECE stopped the walk.
	stopped,
	// The stream carried no byte to hand on (no packs, or none inside the ring): its picture is
	// lost.
	empty,
};

// Hands every piece of STREAM's packs to PIECE in ring order. A pack that does not fit the ring is
// skipped; it and a stream with no byte to hand on are logged (once per 100).
PackWalk walk_stream_packs(const SyncEncStream &stream, const PackPiece &piece);

} // namespace qv

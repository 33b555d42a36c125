/*
 * Cuts the packs of one fetched stream into contiguous pieces and passes them on in pack order
 * without copying. Each pack is checked against the ring before a pointer into it is formed. A
 * refused pack is skipped and the walk goes on, while a piece that is declined ends it at once;
 * otherwise the bytes handed on decide the result.
 */
#include "app/stream_packs.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "vov_log.h"

namespace qv {

namespace {

#define PACK_LOG(...)                                                                              \
	vov_log_fun(VOV_LOG_ERROR, VOV_Log_Get_Option(), VOV_LOG_OUT_LOGGER, "libqv", "libqv",     \
	            __LINE__, "walk_stream_packs", __VA_ARGS__)

// Records and packs refused and empty streams, counted together: the 1st, 101st, 201st ... is
// logged.
std::atomic<uint32_t> g_refusals{0};

bool first_of_hundred()
{
	return g_refusals.fetch_add(1, std::memory_order_relaxed) % 100 == 0;
}

bool fits_ring(const SyncEncStream &stream, const SyncEncPack &pack)
{
	// Every piece is handed out with a 32-bit signed length.
	constexpr uint64_t kLargestPiece = std::numeric_limits<int32_t>::max();
	// The strict offset test also refuses every pack of a zero-sized ring. A length up to the
	// whole ring is allowed, so a pack wraps at most once and its two pieces never overlap.
	return stream.virAddr && pack.offset < stream.ringSize && pack.length <= stream.ringSize &&
	       pack.length <= kLargestPiece && stream.ringSize <= kLargestPiece;
}

} // namespace

PackWalk walk_stream_packs(const SyncEncStream &stream, const PackPiece &piece)
{
	auto *ring = static_cast<unsigned char *>(stream.virAddr);
	const uint32_t count = std::min<uint32_t>(stream.packCount, SYNC_ENC_PACK_MAX);
	if (stream.packCount > SYNC_ENC_PACK_MAX && first_of_hundred())
		PACK_LOG("stream seq %u: %u packs, only the first %d read\n", stream.seq,
		         stream.packCount, SYNC_ENC_PACK_MAX);
	// Counts bytes, not packs: a zero-length pack that fits is still passed on, but a stream of
	// nothing else ends as empty.
	uint64_t handed = 0;
	for (uint32_t i = 0; i < count; i++) {
		const SyncEncPack &pack = stream.pack[i];
		if (!fits_ring(stream, pack)) {
			if (first_of_hundred())
				PACK_LOG(
				        "stream seq %u: pack %u (offset %u, length %u) outside the "
				        "ring of %u bytes, skipped\n",
				        stream.seq, i, pack.offset, pack.length, stream.ringSize);
			continue;
		}
		const uint64_t end = uint64_t{pack.offset} + pack.length;
		if (end > stream.ringSize) {
			// With a ring of 1000 bytes, offset 900 and length 300, end is 1200: the head is 100
			// bytes from offset 900 and the tail 200 bytes from the ring's start.
			const auto head = static_cast<int32_t>(stream.ringSize - pack.offset);
			const auto tail = static_cast<int32_t>(end - stream.ringSize);
			if (!piece(ring + pack.offset, head) || !piece(ring, tail))
				return PackWalk::stopped;
		} else if (!piece(ring + pack.offset, static_cast<int32_t>(pack.length))) {
			return PackWalk::stopped;
		}
		handed += pack.length;
	}
	if (handed > 0)
		return PackWalk::handed;
	if (first_of_hundred())
		PACK_LOG("stream seq %u: no picture bytes in %u packs, frame lost\n", stream.seq,
		         stream.packCount);
	return PackWalk::empty;
}

} // namespace qv

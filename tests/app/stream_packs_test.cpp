// The pack walk on records a fetcher would refuse as well as on good ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/stream_packs.h"

namespace {

using namespace qv;

// A piece as (ring offset, length).
using Pieces = std::vector<std::pair<long, int32_t>>;

// One row of the table: the record to build and what the walk should do with it. Each row is laid
// over a shared buffer and walked, and the pieces handed out are noted as ring offsets in order,
// then compared together with the walk's result. The two can differ: a pack of no bytes is still
// handed as (10, 0), yet the walk counts as empty.
struct WalkCase {
	const char *name;
	uint32_t ring_size;
	std::vector<SyncEncPack> packs;
	uint32_t pack_count;
	Pieces expected;
	PackWalk result;
};

TEST(StreamPacks, EveryPieceLiesInsideTheRing)
{
	using enum PackWalk;
	// clang-format off
	const WalkCase cases[] = {
	        {"one pack", 1200, {{0, 100, {}}}, 1, {{0, 100}}, handed},
	        {"wrap", 1200, {{1000, 300, {}}}, 1, {{1000, 200}, {0, 100}}, handed},
	        {"ends at the ring's end", 1200, {{1100, 100, {}}}, 1, {{1100, 100}}, handed},
	        {"whole ring from its middle", 1200, {{600, 1200, {}}}, 1, {{600, 600}, {0, 600}}, handed},
	        {"count past five", 100, {{0, 1, {}}, {1, 1, {}}, {2, 1, {}}, {3, 1, {}}, {4, 1, {}}}, 7, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, handed},
	        {"offset at the ring's end", 1200, {{1200, 1, {}}, {5, 5, {}}}, 2, {{5, 5}}, handed},
	        {"offset far past the ring", 1200, {{0xfffffff0u, 0x20, {}}}, 1, {}, empty},
	        {"longer than the ring", 1200, {{0, 1201, {}}, {10, 1, {}}}, 2, {{10, 1}}, handed},
	        {"length that wraps 32 bits", 1200, {{1000, 0xffffff00u, {}}}, 1, {}, empty},
	        {"empty ring", 0, {{0, 0, {}}}, 1, {}, empty},
	        {"no packs", 1200, {{0, 100, {}}}, 0, {}, empty},
	        {"only a pack of no bytes", 1200, {{10, 0, {}}}, 1, {{10, 0}}, empty},
	};
	// clang-format on
	std::vector<unsigned char> ring(4096);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		SyncEncStream stream{};
		stream.virAddr = ring.data();
		stream.ringSize = c.ring_size;
		for (size_t i = 0; i < c.packs.size(); i++)
			stream.pack[i] = c.packs[i];
		// Set from the row, not from packs.size(), so a row can claim more packs than it fills (7
		// with five filled) or fewer (0 with one filled).
		stream.packCount = c.pack_count;
		Pieces got;
		EXPECT_EQ(walk_stream_packs(stream,
		                            [&](unsigned char *data, int32_t length) {
			                            // The pointer is turned back into a ring offset. A pack of
			                            // 300 bytes at 1000 in a ring of 1200 arrives as 200 bytes
			                            // at 1000, then 100 at 0.
			                            got.emplace_back(data - ring.data(), length);
			                            return true;
		                            }),
		          c.result);
		EXPECT_EQ(got, c.expected);
	}
}

TEST(StreamPacks, RecordWithoutRingHandsNothing)
{
	SyncEncStream stream{};
	// Size, pack and count are all usable, so the null virAddr alone has to keep the walk from
	// handing anything.
	stream.ringSize = 1200;
	stream.pack[0] = {0, 10, {}};
	stream.packCount = 1;
	int calls = 0;
	EXPECT_EQ(walk_stream_packs(stream, [&](unsigned char *, int32_t) { return ++calls > 0; }),
	          PackWalk::empty);
	EXPECT_EQ(calls, 0);
}

TEST(StreamPacks, PieceThatRefusesStopsTheWalk)
{
	std::vector<unsigned char> ring(1200);
	SyncEncStream stream{};
	stream.virAddr = ring.data();
	stream.ringSize = 1200;
	stream.pack[0] = {1000, 300, {}};
	stream.pack[1] = {100, 10, {}};
	stream.packCount = 2;
	int calls = 0;
	// False on the first call already. The first pack wraps and would give two pieces, so a single
	// call shows that neither its second half nor the next pack is offered after a refusal.
	EXPECT_EQ(walk_stream_packs(stream, [&](unsigned char *, int32_t) { return ++calls < 1; }),
	          PackWalk::stopped);
	EXPECT_EQ(calls, 1);
}

} // namespace

// The pack walk on records a fetcher would refuse as well as on good ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/stream_packs.h"

namespace {

// A piece as (ring offset, length).
using Pieces = std::vector<std::pair<long, int32_t>>;

struct WalkCase {
	const char *name;
	uint32_t ring_size;
	std::vector<SyncEncPack> packs;
	uint32_t pack_count;
	Pieces expected;
};

TEST(StreamPacks, EveryPieceLiesInsideTheRing)
{
	const WalkCase cases[] = {
	        {"one pack", 1200, {{0, 100, {}}}, 1, {{0, 100}}},
	        {"wrap", 1200, {{1000, 300, {}}}, 1, {{1000, 200}, {0, 100}}},
	        {"ends at the ring's end", 1200, {{1100, 100, {}}}, 1, {{1100, 100}}},
	        {"whole ring from its middle", 1200, {{600, 1200, {}}}, 1, {{600, 600}, {0, 600}}},
	        {"count past five",
	         100,
	         {{0, 1, {}}, {1, 1, {}}, {2, 1, {}}, {3, 1, {}}, {4, 1, {}}},
	         7,
	         {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
	        {"offset at the ring's end", 1200, {{1200, 1, {}}, {5, 5, {}}}, 2, {{5, 5}}},
	        {"offset far past the ring", 1200, {{0xfffffff0u, 0x20, {}}}, 1, {}},
	        {"longer than the ring", 1200, {{0, 1201, {}}, {10, 1, {}}}, 2, {{10, 1}}},
	        {"length that wraps 32 bits", 1200, {{1000, 0xffffff00u, {}}}, 1, {}},
	        {"empty ring", 0, {{0, 0, {}}}, 1, {}},
	};
	std::vector<unsigned char> ring(4096);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		SyncEncStream stream{};
		stream.virAddr = ring.data();
		stream.ringSize = c.ring_size;
		for (size_t i = 0; i < c.packs.size(); i++)
			stream.pack[i] = c.packs[i];
		stream.packCount = c.pack_count;
		Pieces got;
		EXPECT_TRUE(walk_stream_packs(stream, [&](unsigned char *data, int32_t length) {
			got.emplace_back(data - ring.data(), length);
			return true;
		}));
		EXPECT_EQ(got, c.expected);
	}
}

TEST(StreamPacks, RecordWithoutRingHandsNothing)
{
	SyncEncStream stream{};
	stream.ringSize = 1200;
	stream.pack[0] = {0, 10, {}};
	stream.packCount = 1;
	int calls = 0;
	EXPECT_TRUE(
	        walk_stream_packs(stream, [&](unsigned char *, int32_t) { return ++calls > 0; }));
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
	EXPECT_FALSE(
	        walk_stream_packs(stream, [&](unsigned char *, int32_t) { return ++calls < 1; }));
	EXPECT_EQ(calls, 1);
}

} // namespace

// Four threads, each on a channel type of its own, fetch and release for a bounded time: every
// record carries what it should, and nothing is held at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/sync/request_fixture.h"
#include "vov_sync.h"

namespace {

using namespace sync_test;

// Puts one frame worker and three stream workers on channel types of their own and lets them
// fetch, check and release records until a shared deadline. The workers only add to atomic
// counters, which the test checks after joining them. A last barrier lets the service handle the
// final releases before the held records are counted.
constexpr auto kSoakTime = 5s;

// Fetches and releases frames until DEADLINE; counts records whose bytes are not the service's.
void frame_worker(std::chrono::steady_clock::time_point deadline, std::atomic<int> &mismatches,
                  std::atomic<int> &rounds)
{
	// The deadline is checked between rounds, so a round once begun still releases its frame.
	while (std::chrono::steady_clock::now() < deadline) {
		FrameInfo frame{};
		if (VOV_Sync_Client_Proc(kFrames, VOV_SYNC_MSG_FS_GETFRAME, &frame, sizeof frame,
		                         2000) != 0 ||
		    !frame_matches(frame))
			mismatches++;
		if (VOV_Sync_Client_Proc(kFrames, VOV_SYNC_MSG_FS_RELEASEFRAME, &frame,
		                         sizeof frame, 2000) != 0)
			mismatches++;
		rounds++;
	}
}

void stream_worker(int type, std::chrono::steady_clock::time_point deadline,
                   std::atomic<int> &mismatches, std::atomic<int> &rounds)
{
	auto units = stream_units();
	size_t next_unit = 0;
	while (std::chrono::steady_clock::now() < deadline) {
		SyncEncStream stream{};
		if (VOV_Sync_Client_Proc(type, VOV_SYNC_MSG_ENC_GETSTREAM, &stream, sizeof stream,
		                         2000) != 0) {
			// A failed fetch leaves nothing to compare or release, and it does not count as a
			// round.
			mismatches++;
			continue;
		}
		for (uint32_t pack = 0; pack < stream.packCount; pack++)
			if (pack_bytes(stream, pack) != units[next_unit++ % units.size()])
				mismatches++;
		if (VOV_Sync_Client_Proc(type, VOV_SYNC_MSG_ENC_RELEASESTREAM, &stream,
		                         sizeof stream, 2000) != 0)
			mismatches++;
		rounds++;
	}
}

TEST_F(SyncRequestTest, FourChannelsFetchAndReleaseConcurrently)
{
	start();
	// start() creates types 0, 1, 4, 5 and 6, so the two extra stream channels need their own
	// channel and units.
	for (int type : {2, 3}) {
		ASSERT_EQ(VOV_Sync_Client_ChannelCreate(type, type, nullptr, nullptr), 0);
		handlers_->streams().set_units(static_cast<unsigned>(type), stream_units());
	}
	std::atomic<int> mismatches{0};
	std::atomic<int> rounds[4] = {};
	auto deadline = std::chrono::steady_clock::now() + kSoakTime;
	std::thread workers[] = {
	        std::thread(frame_worker, deadline, std::ref(mismatches), std::ref(rounds[0])),
	        std::thread(stream_worker, 1, deadline, std::ref(mismatches), std::ref(rounds[1])),
	        std::thread(stream_worker, 2, deadline, std::ref(mismatches), std::ref(rounds[2])),
	        std::thread(stream_worker, 3, deadline, std::ref(mismatches), std::ref(rounds[3])),
	};
	for (auto &worker : workers)
		worker.join();
	barrier();
	EXPECT_EQ(mismatches, 0);
	// A worker that never finished a round would leave the mismatch count at 0 without having
	// tested anything.
	for (auto &count : rounds)
		EXPECT_GT(count, 0);
	for (unsigned type : {1u, 2u, 3u, 4u})
		EXPECT_EQ(handlers_->outstanding(type), 0u) << type;
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

} // namespace

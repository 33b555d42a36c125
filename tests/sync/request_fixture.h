// The request functions' tests share mediasim with every handler installed and the client with
// the channels the client library uses.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/sync/sync_fixture.h"
#include "tools/mediasim/media_handlers.h"
#include "vov_sync.h"

namespace sync_test {

using namespace std::chrono_literals;

constexpr int kSystem = 0, kMainStream = 1, kFrames = 4, kPlayback = 5, kAudioIn = 6;

inline uint32_t word_of(int type, uint32_t code)
{
	return static_cast<uint32_t>(type) << 24 | code;
}

template <class Record>
std::vector<unsigned char> bytes_of(const Record &record)
{
	std::vector<unsigned char> bytes(sizeof record);
	std::memcpy(bytes.data(), &record, sizeof record);
	return bytes;
}

// A small Annex-B stream: parameter sets and slices of sizes that make a 4096-byte ring wrap.
inline std::vector<mediasim::Unit> stream_units()
{
	std::vector<mediasim::Unit> units;
	const size_t sizes[] = {24, 9, 1500, 700, 1300, 900, 1100, 60};
	for (size_t i = 0; i < std::size(sizes); i++) {
		mediasim::Unit unit = {0, 0, 0, 1, static_cast<unsigned char>(0x40 + i)};
		for (size_t j = unit.size(); j < sizes[i]; j++)
			unit.push_back(static_cast<unsigned char>(i * 13 + j));
		units.push_back(unit);
	}
	return units;
}

// A pack's bytes, taken from the ring the way a reader does: at its end, then at its start.
inline std::vector<unsigned char> pack_bytes(const SyncEncStream &stream, uint32_t pack)
{
	auto *ring = static_cast<const unsigned char *>(stream.virAddr);
	const SyncEncPack &p = stream.pack[pack];
	std::vector<unsigned char> bytes;
	for (uint32_t i = 0; i < p.length; i++)
		bytes.push_back(ring[(p.offset + i) % stream.ringSize]);
	return bytes;
}

// The record's bytes are its slot's pattern under the stamp of this very record.
inline bool slot_matches(const void *data, size_t length, uint64_t seq,
                         unsigned char (*pattern)(uint32_t, size_t))
{
	auto *bytes = static_cast<const unsigned char *>(data);
	if (length < sizeof(mediasim::SlotStamp))
		return false;
	auto stamp = mediasim::stamp_of(bytes);
	if (stamp.seq != static_cast<uint32_t>(seq))
		return false;
	for (size_t i = sizeof stamp; i < length; i++)
		if (bytes[i] != pattern(stamp.slot, i))
			return false;
	return true;
}

inline bool frame_matches(const FrameInfo &frame)
{
	return frame.size > 0 &&
	       mediasim::stamp_of(frame.virAddr).slot == static_cast<uint32_t>(frame.index) &&
	       slot_matches(frame.virAddr, static_cast<size_t>(frame.size),
	                    static_cast<uint64_t>(frame.timeStamp), mediasim::frame_byte);
}

inline bool audio_matches(const VOVAudioPcmFrame &frame)
{
	return frame.len > 0 && slot_matches(frame.virAddr, static_cast<size_t>(frame.len),
	                                     frame.seq, mediasim::audio_byte);
}

class SyncRequestTest : public SyncTest {
protected:
	void start(mediasim::MediaOptions options = {})
	{
		handlers_ = std::make_unique<mediasim::MediaHandlers>(options);
		auto &service = start_service();
		handlers_->install(service);
		handlers_->streams().set_units(kMainStream, stream_units());
		ASSERT_EQ(VOV_Sync_Client_Create(), 0);
		for (int type : {kSystem, kMainStream, kFrames, kPlayback, kAudioIn})
			ASSERT_EQ(VOV_Sync_Client_ChannelCreate(type, type, nullptr, nullptr), 0);
	}

	void TearDown() override
	{
		SyncTest::TearDown();
		handlers_.reset();
	}

	const mediasim::JournalEntry last_request() { return service_->journal().entries().back(); }

	// Waits until every request sent so far is in the journal (sets have no reply).
	void settle(size_t count) { ASSERT_TRUE(service_->journal().wait_for_size(count, 5s)); }

	// Returns once the service handled every request sent before: it answers in order, so the
	// reply to a get follows them all.
	void barrier()
	{
		int32_t mode = 0;
		ASSERT_EQ(VOV_Sync_Client_ISP_Get_Running_Mode(0, VOV_SYNC_MSG_ISP_GETRUNNINGMODE,
		                                               &mode, sizeof mode),
		          0);
	}

	size_t count_lines(const std::string &text) const
	{
		size_t count = 0;
		for (const auto &message : logged())
			count += message == text;
		return count;
	}

	std::unique_ptr<mediasim::MediaHandlers> handlers_;
};

} // namespace sync_test

/*
 * Drives the client library's media calls against a simulated service and records what its
 * callbacks receive. Callbacks go through one process-wide collector, which copies each piece
 * under a mutex and wakes waiting tests. The fixture empties that collector before a case, and on
 * the way down ends the library's threads before the base fixture's teardown. Request checks read
 * the service's journal instead of the collector.
 */
#include "tests/app/media_fixture.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "app/qv_video_internal.h"

namespace qv_test {

using namespace qv;

Collector &Collector::instance()
{
	static Collector collector;
	return collector;
}

void Collector::add(int32_t userArg, const void *data, int32_t length, int32_t stamp)
{
	auto *bytes = static_cast<const unsigned char *>(data);
	std::lock_guard lock(mutex_);
	// The bytes are copied during the call; the raw pointer is kept beside them as the address
	// handed in, so read the copy for contents.
	pieces_[userArg].push_back(
	        {bytes, std::vector<unsigned char>(bytes, bytes + length), stamp});
	sizes_[userArg] += static_cast<size_t>(length);
	added_.notify_all();
}

void Collector::clear()
{
	std::lock_guard lock(mutex_);
	pieces_.clear();
	sizes_.clear();
}

bool Collector::wait_bytes(int32_t userArg, size_t bytes, std::chrono::milliseconds timeout)
{
	std::unique_lock lock(mutex_);
	// The running total spans calls: pieces of 300 and 500 bytes satisfy a wait for 800. An
	// argument not seen yet counts as 0.
	return added_.wait_for(lock, timeout, [&] { return sizes_[userArg] >= bytes; });
}

std::vector<Piece> Collector::pieces(int32_t userArg)
{
	std::lock_guard lock(mutex_);
	return pieces_[userArg];
}

std::vector<unsigned char> Collector::bytes(int32_t userArg)
{
	std::lock_guard lock(mutex_);
	std::vector<unsigned char> all;
	for (const auto &piece : pieces_[userArg])
		all.insert(all.end(), piece.bytes.begin(), piece.bytes.end());
	return all;
}

void collect_stream(int32_t userArg, void *data, int32_t length, int32_t seq)
{
	Collector::instance().add(userArg, data, length, seq);
}

mediasim::MediaOptions live()
{
	mediasim::MediaOptions options;
	options.stream.record_interval = std::chrono::microseconds(33333);
	return options;
}

std::vector<unsigned char> fixture(const std::string &name)
{
	std::ifstream in(std::string(ZERCAM_APP_FIXTURES) + "/" + name, std::ios::binary);
	EXPECT_TRUE(in) << name;
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> joined(const std::vector<mediasim::Unit> &units)
{
	std::vector<unsigned char> all;
	for (const auto &unit : units)
		all.insert(all.end(), unit.begin(), unit.end());
	return all;
}

void MediaTest::SetUp()
{
	SyncRequestTest::SetUp();
	// The collector outlives each case, so pieces left from the one before would satisfy this
	// one's waits.
	Collector::instance().clear();
}

void MediaTest::TearDown()
{
	// The library's threads end before the client and the service they use.
	qv_video_shutdown();
	SyncRequestTest::TearDown();
}

void MediaTest::start_media(mediasim::MediaOptions options, std::vector<mediasim::Unit> units)
{
	handlers_ = std::make_unique<mediasim::MediaHandlers>(options);
	auto &service = start_service();
	handlers_->install(service);
	// Handlers and units are in place before the client is created and can send requests.
	for (unsigned type : {1u, 2u, 3u})
		handlers_->streams().set_units(type, units);
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(0, 0, nullptr, nullptr), 0);
}

bool MediaTest::wait_handled_request(uint32_t code, unsigned type)
{
	const auto deadline = std::chrono::steady_clock::now() + 10s;
	// Entries before seen have been checked without a match; after 5 of them, the wait below is
	// for a sixth.
	for (size_t seen = 0;;) {
		auto entries = service_->journal().entries();
		for (size_t i = seen; i < entries.size(); i++)
			if (entries[i].code == code && entries[i].chn_type == type)
				return service_->wait_handled(i + 1, 10s);
		seen = entries.size();
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
		        deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0 || !service_->journal().wait_for_size(seen + 1, left))
			return false;
	}
}

std::vector<mediasim::JournalEntry> MediaTest::entries_of(uint32_t code, size_t first)
{
	auto all = service_->journal().entries();
	std::vector<mediasim::JournalEntry> found;
	for (size_t i = first; i < all.size(); i++)
		if (all[i].code == code)
			found.push_back(all[i]);
	return found;
}

} // namespace qv_test

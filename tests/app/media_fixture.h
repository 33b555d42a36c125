// The client library's media functions against mediasim: every handler installed, the client with
// its system channel, and what the callbacks were handed, collected per user argument.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/sync/request_fixture.h"
#include "tools/mediasim/media_handlers.h"

namespace qv_test {

using namespace std::chrono_literals;

// One call of a callback.
struct Piece {
	const unsigned char *data;
	std::vector<unsigned char> bytes;
	int32_t stamp;
};

// What the callbacks of the current case were handed, by user argument. The callbacks are plain
// functions, so the collector is the one of the process.
class Collector {
public:
	static Collector &instance();

	void add(int32_t userArg, const void *data, int32_t length, int32_t stamp);
	void clear();
	// Waits until user argument USERARG was handed at least BYTES; false after TIMEOUT.
	bool wait_bytes(int32_t userArg, size_t bytes, std::chrono::milliseconds timeout);
	std::vector<Piece> pieces(int32_t userArg);
	std::vector<unsigned char> bytes(int32_t userArg);

private:
	std::mutex mutex_;
	std::condition_variable added_;
	std::map<int32_t, std::vector<Piece>> pieces_;
	std::map<int32_t, size_t> sizes_;
};

void collect_stream(int32_t userArg, void *data, int32_t length, int32_t seq);

// mediasim handing out 30 stream records a second, as the encoder delivers.
mediasim::MediaOptions live();

// The bytes of the committed fixture NAME (tests/app/fixtures).
std::vector<unsigned char> fixture(const std::string &name);

// The bytes of UNITS one after the other.
std::vector<unsigned char> joined(const std::vector<mediasim::Unit> &units);

class MediaTest : public sync_test::SyncRequestTest {
protected:
	void SetUp() override;
	void TearDown() override;
	// mediasim serves UNITS on the stream and JPEG channels; the client has its system channel.
	void start_media(mediasim::MediaOptions options = {},
	                 std::vector<mediasim::Unit> units = sync_test::stream_units());
	// Waits until the service has handled a request CODE on channel type TYPE; false after 10
	// s.
	bool wait_handled_request(uint32_t code, unsigned type);
	// Entries of the journal from FIRST on whose code is CODE.
	std::vector<mediasim::JournalEntry> entries_of(uint32_t code, size_t first = 0);
};

} // namespace qv_test

// What the journal keeps of each request in each of its modes: all of it in memory, a line each in
// its file, or only the count, which a benchmarked service keeps so its cost stays out of the
// client's figure.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/temp_root.h"
#include "tools/mediasim/journal.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kRequests = 3;

size_t lines_in(const std::string &path)
{
	std::ifstream file(path);
	size_t lines = 0;
	for (std::string line; std::getline(file, line);)
		lines++;
	return lines;
}

struct Mode {
	const char *name;
	// Sets the journal up; PATH is a file it may stream to.
	std::function<void(mediasim::Journal &, const std::string &path)> set_up;
	size_t kept_in_memory;
	size_t lines_written;
};

TEST(JournalTest, EachModeCountsEveryRequestAndKeepsOnlyWhatItSays)
{
	const Mode modes[] = {
	        {"in memory", [](mediasim::Journal &, const std::string &) {}, kRequests, 0},
	        {"streamed",
	         [](mediasim::Journal &journal, const std::string &path) {
		         ASSERT_TRUE(journal.stream_to(path, 1 << 20));
	         },
	         0, kRequests},
	        {"count only",
	         [](mediasim::Journal &journal, const std::string &) { journal.count_only(); }, 0,
	         0},
	        {"count only after streaming",
	         [](mediasim::Journal &journal, const std::string &path) {
		         ASSERT_TRUE(journal.stream_to(path, 1 << 20));
		         journal.count_only();
	         },
	         0, 0},
	};
	for (const Mode &mode : modes) {
		SCOPED_TRACE(mode.name);
		zercam::test::TempRoot root;
		const std::string path = root.host_path("/journal");
		{
			mediasim::Journal journal;
			mode.set_up(journal, path);
			for (uint32_t word = 1; word <= kRequests; word++)
				journal.add({word, 0, 0, {0xab, 0xcd}, ""});
			EXPECT_EQ(journal.size(), kRequests);
			EXPECT_TRUE(journal.wait_for_size(kRequests, 0ms));
			EXPECT_EQ(journal.entries().size(), mode.kept_in_memory);
		}
		// The journal is gone, so a streamed file has its last buffer written out.
		EXPECT_EQ(lines_in(path), mode.lines_written);
	}
}

} // namespace

// Every request the service received, in order, for tests and for the report printed at the end.
// A long-running service streams it to a file of bounded size instead of keeping it in memory; a
// service under a benchmark only counts, so the figure is the client's, not the journal's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace mediasim {

struct JournalEntry {
	uint32_t word;
	unsigned chn_type;
	uint32_t code;
	std::vector<unsigned char> body;
	// Empty for a well-formed request; otherwise what was wrong with it.
	std::string note;
};

class Journal {
public:
	Journal() = default;
	~Journal();
	Journal(const Journal &) = delete;
	Journal &operator=(const Journal &) = delete;

	// From now on entries go to PATH as lines, not into memory. Once PATH would pass MAX_BYTES
	// it is renamed to PATH.1 (replacing the one before) and started afresh, so the journal
	// never takes more than twice MAX_BYTES. False when PATH cannot be written.
	bool stream_to(const std::string &path, uint64_t max_bytes);
	// From now on entries are counted (size, wait_for_size) and neither kept nor written.
	void count_only();

	void add(JournalEntry entry);
	// The entries kept in memory (none while streaming).
	std::vector<JournalEntry> entries() const;
	// Entries added so far, streamed ones included.
	size_t size() const;
	// Waits until at least COUNT entries were added; false when TIMEOUT passed first.
	bool wait_for_size(size_t count, std::chrono::milliseconds timeout) const;
	// One line per entry kept in memory: type word, channel type, code, body size and bytes,
	// note.
	void print(FILE *out) const;

private:
	// Into memory or the stream, whichever the journal was set to.
	void keep_locked(JournalEntry entry);
	void stream_locked(const std::string &line);

	mutable std::mutex mutex_;
	mutable std::condition_variable added_;
	std::vector<JournalEntry> entries_;
	size_t count_ = 0;
	std::string stream_path_;
	uint64_t stream_max_ = 0;
	uint64_t stream_used_ = 0;
	FILE *stream_ = nullptr;
	bool count_only_ = false;
};

} // namespace mediasim

// Every request the service received, in order, for tests and for the report printed at the end.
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
	void add(JournalEntry entry);
	std::vector<JournalEntry> entries() const;
	size_t size() const;
	// Waits until at least COUNT entries were added; false when TIMEOUT passed first.
	bool wait_for_size(size_t count, std::chrono::milliseconds timeout) const;
	// One line per entry: type word, channel type, code, body size and bytes, note.
	void print(FILE *out) const;

private:
	mutable std::mutex mutex_;
	mutable std::condition_variable added_;
	std::vector<JournalEntry> entries_;
};

} // namespace mediasim

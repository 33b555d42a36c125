#include "tools/mediasim/journal.h"

#include <cstdio>

namespace mediasim {

namespace {

std::string line_of(const JournalEntry &entry)
{
	char head[64];
	std::snprintf(head, sizeof head, "0x%08x chn=%u code=0x%05x size=%zu", entry.word,
	              entry.chn_type, entry.code, entry.body.size());
	std::string line = head;
	if (!entry.body.empty())
		line += " body=";
	// The line is made on the receiving path of every request: digits from a table, not a
	// formatted call per byte.
	constexpr char kDigits[] = "0123456789abcdef";
	for (unsigned char byte : entry.body) {
		line += kDigits[byte >> 4];
		line += kDigits[byte & 0xf];
	}
	if (!entry.note.empty())
		line += " [" + entry.note + "]";
	return line + "\n";
}

} // namespace

Journal::~Journal()
{
	if (stream_)
		std::fclose(stream_);
}

bool Journal::stream_to(const std::string &path, uint64_t max_bytes)
{
	FILE *file = std::fopen(path.c_str(), "we");
	if (!file)
		return false;
	std::lock_guard lock(mutex_);
	if (stream_)
		std::fclose(stream_);
	stream_ = file;
	stream_path_ = path;
	stream_max_ = max_bytes;
	stream_used_ = 0;
	count_only_ = false;
	return true;
}

void Journal::count_only()
{
	std::lock_guard lock(mutex_);
	count_only_ = true;
}

void Journal::stream_locked(const std::string &line)
{
	if (stream_used_ > 0 && stream_used_ + line.size() > stream_max_) {
		std::fclose(stream_);
		std::rename(stream_path_.c_str(), (stream_path_ + ".1").c_str());
		stream_ = std::fopen(stream_path_.c_str(), "we");
		stream_used_ = 0;
		if (!stream_)
			return;
	}
	// Buffered: a line per request costs no system call of its own, so the service stays
	// cheap beside the client it serves. A service killed loses the last buffer's worth.
	std::fputs(line.c_str(), stream_);
	stream_used_ += line.size();
}

void Journal::keep_locked(JournalEntry entry)
{
	if (stream_path_.empty())
		entries_.push_back(std::move(entry));
	else if (stream_)
		stream_locked(line_of(entry));
}

void Journal::add(JournalEntry entry)
{
	{
		std::lock_guard lock(mutex_);
		count_++;
		if (!count_only_)
			keep_locked(std::move(entry));
	}
	added_.notify_all();
}

std::vector<JournalEntry> Journal::entries() const
{
	std::lock_guard lock(mutex_);
	return entries_;
}

size_t Journal::size() const
{
	std::lock_guard lock(mutex_);
	return count_;
}

bool Journal::wait_for_size(size_t count, std::chrono::milliseconds timeout) const
{
	std::unique_lock lock(mutex_);
	return added_.wait_for(lock, timeout, [&] { return count_ >= count; });
}

void Journal::print(FILE *out) const
{
	std::lock_guard lock(mutex_);
	for (const auto &entry : entries_)
		std::fputs(line_of(entry).c_str(), out);
	std::fflush(out);
}

} // namespace mediasim

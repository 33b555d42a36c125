#include "tools/mediasim/journal.h"

namespace mediasim {

void Journal::add(JournalEntry entry)
{
	{
		std::lock_guard lock(mutex_);
		entries_.push_back(std::move(entry));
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
	return entries_.size();
}

bool Journal::wait_for_size(size_t count, std::chrono::milliseconds timeout) const
{
	std::unique_lock lock(mutex_);
	return added_.wait_for(lock, timeout, [&] { return entries_.size() >= count; });
}

void Journal::print(FILE *out) const
{
	std::lock_guard lock(mutex_);
	for (const auto &entry : entries_) {
		std::fprintf(out, "0x%08x chn=%u code=0x%05x size=%zu", entry.word, entry.chn_type,
		             entry.code, entry.body.size());
		if (!entry.body.empty())
			std::fputs(" body=", out);
		for (unsigned char byte : entry.body)
			std::fprintf(out, "%02x", byte);
		if (!entry.note.empty())
			std::fprintf(out, " [%s]", entry.note.c_str());
		std::fputc('\n', out);
	}
	std::fflush(out);
}

} // namespace mediasim

/*
 * Keeps one record per channel type, compared and replaced under one lock, so two threads bringing
 * the same bytes back to back cannot both take them.
 */
#include "src/sync/sync_taken_records.h"

#include <algorithm>

#include "platform/process_long.h"

namespace sync_client {

bool TakenRecords::seen_again(int chnType, uint32_t code, std::span<const unsigned char> record)
{
	// A record too large for the slot counts as new and is not remembered.
	if (chnType < 0 || chnType >= VOV_SYNC_CHN_COUNT || record.size() > sizeof(Last::bytes))
		return false;
	std::lock_guard lock(mutex_);
	Last &last = last_[static_cast<size_t>(chnType)];
	if (last.code == code && last.size == record.size() &&
	    std::equal(record.begin(), record.end(), last.bytes.begin()))
		return true;
	// A shorter record leaves the old tail in bytes; size keeps it out of the comparison.
	last.code = code;
	last.size = record.size();
	std::copy(record.begin(), record.end(), last.bytes.begin());
	return false;
}

void TakenRecords::forget_channel(int chnType)
{
	if (chnType < 0 || chnType >= VOV_SYNC_CHN_COUNT)
		return;
	std::lock_guard lock(mutex_);
	// At size 0 the slot matches no record with a body, even one equal to the last.
	last_[static_cast<size_t>(chnType)] = Last{};
}

TakenRecords &taken_records()
{
	static plat::NeverDestroyed<TakenRecords> instance;
	return *instance;
}

} // namespace sync_client

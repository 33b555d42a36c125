/*
 * Queues planned faults and spoils reply bodies with them. Both take and withholds_next search
 * through next_locked under mutex_, so they agree on which entry is next. Since take removes it, a
 * caller that needs both answers for one reply asks withholds_next first.
 */
#include "tools/mediasim/faults.h"

#include <algorithm>

namespace mediasim {

// Acts on drop, patches and size alone; the other fields are left to the caller.
bool ReplyFault::apply(std::vector<unsigned char> &body) const
{
	if (drop)
		return false;
	for (const auto &patch : patches) {
		if (body.size() < patch.offset + patch.bytes.size())
			body.resize(patch.offset + patch.bytes.size());
		std::copy(patch.bytes.begin(), patch.bytes.end(),
		          body.begin() + static_cast<long>(patch.offset));
	}
	// Comes last, so it can cut patched bytes: 4 bytes patched at offset 8 grow an empty body to
	// 12, and a size of 10 drops two.
	if (size)
		body.resize(*size);
	return true;
}

void FaultPlan::add(uint32_t code, int chn_type, ReplyFault fault)
{
	std::lock_guard lock(mutex_);
	entries_.push_back({code, chn_type, std::move(fault)});
}

// The caller holds mutex_ for as long as it uses the iterator.
std::deque<FaultPlan::Entry>::iterator FaultPlan::next_locked(uint32_t code, unsigned chn_type)
{
	return std::find_if(entries_.begin(), entries_.end(), [&](const Entry &entry) {
		return entry.code == code &&
		       (entry.chn_type == kAnyType || entry.chn_type == static_cast<int>(chn_type));
	});
}

std::optional<ReplyFault> FaultPlan::take(uint32_t code, unsigned chn_type)
{
	std::lock_guard lock(mutex_);
	auto it = next_locked(code, chn_type);
	if (it == entries_.end())
		return std::nullopt;
	ReplyFault fault = std::move(it->fault);
	entries_.erase(it);
	return fault;
}

bool FaultPlan::withholds_next(uint32_t code, unsigned chn_type)
{
	std::lock_guard lock(mutex_);
	auto it = next_locked(code, chn_type);
	return it != entries_.end() && it->fault.withholds_record;
}

} // namespace mediasim

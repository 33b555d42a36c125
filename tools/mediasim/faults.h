// Faults a test asks the service to commit: each spoils the next reply of one code on one channel
// type (or on any type), once.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace mediasim {

struct ReplyFault {
	// The reply is not sent at all.
	bool drop = false;
	// The reply is cut to, or padded with zeros up to, this many bytes.
	std::optional<size_t> size = {};
	// Bytes written over the reply at an offset (before the size is applied).
	struct Patch {
		size_t offset;
		std::vector<unsigned char> bytes;
	};
	std::vector<Patch> patches = {};

	static ReplyFault dropped()
	{
		ReplyFault fault;
		fault.drop = true;
		return fault;
	}
	static ReplyFault sized(size_t bytes)
	{
		ReplyFault fault;
		fault.size = bytes;
		return fault;
	}

	template <class Value>
	ReplyFault &patch(size_t offset, Value value)
	{
		std::vector<unsigned char> bytes(sizeof value);
		std::memcpy(bytes.data(), &value, sizeof value);
		patches.push_back({offset, std::move(bytes)});
		return *this;
	}

	// Applies the fault to BODY; false when nothing is to be sent.
	bool apply(std::vector<unsigned char> &body) const;
};

class FaultPlan {
public:
	static constexpr int kAnyType = -1;

	void add(uint32_t code, int chn_type, ReplyFault fault);
	// The oldest fault queued for CODE on CHN_TYPE (or on any type), removed from the plan.
	std::optional<ReplyFault> take(uint32_t code, unsigned chn_type);

private:
	struct Entry {
		uint32_t code;
		int chn_type;
		ReplyFault fault;
	};
	std::mutex mutex_;
	std::deque<Entry> entries_;
};

} // namespace mediasim

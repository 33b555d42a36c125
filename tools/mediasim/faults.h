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
	// The source keeps the slot or ring bytes it would have handed out.
	bool withholds_record = false;
	// The reply waits until the test lets it go (Service::release_delayed), and the service
	// answers nothing else meanwhile: a service that stalls, in order, as one stopped would.
	bool delayed = false;
	// The reply goes out this many times, as from a service that answers a request twice.
	int copies = 1;

	// The record the reply carries is marked invalid (its 32-bit validity field at OFFSET is
	// 0), and the source hands out nothing for it, as a real service does.
	static ReplyFault invalid_record(size_t offset)
	{
		ReplyFault fault;
		fault.withholds_record = true;
		fault.patch(offset, uint32_t{0});
		return fault;
	}
	// A refused fetch: the reply is empty, and the source hands out nothing for it.
	static ReplyFault refused()
	{
		ReplyFault fault = sized(0);
		fault.withholds_record = true;
		return fault;
	}
	static ReplyFault dropped()
	{
		ReplyFault fault;
		fault.drop = true;
		return fault;
	}
	static ReplyFault late()
	{
		ReplyFault fault;
		fault.delayed = true;
		return fault;
	}
	static ReplyFault duplicated()
	{
		ReplyFault fault;
		fault.copies = 2;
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
	// True when that fault withholds the record of the next reply.
	bool withholds_next(uint32_t code, unsigned chn_type);

private:
	struct Entry {
		uint32_t code;
		int chn_type;
		ReplyFault fault;
	};
	std::deque<Entry>::iterator next_locked(uint32_t code, unsigned chn_type);

	std::mutex mutex_;
	std::deque<Entry> entries_;
};

} // namespace mediasim

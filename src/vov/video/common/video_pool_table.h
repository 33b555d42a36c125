// The binding of memory pools to a module's channel numbers 0..31, which the allocating side
// asks when it makes a channel's buffers. Bindings are made once and never undone.
#pragma once

#include <cstdint>
#include <mutex>

namespace vov::video {

class ChannelPoolTable {
public:
	// 0, or -1 after TAG's message (FUNC's name) for a channel out of range, a pool that does
	// not exist or a channel already bound.
	int set(int64_t chn, int pool_id, const char *tag, const char *func);
	// The pool bound to CHN, or -1 after TAG's message.
	int get(int64_t chn, const char *tag, const char *func);

private:
	static constexpr int kChannels = 32;

	bool checked(int64_t chn, const char *tag, const char *func);

	std::mutex mutex_;
	bool created_ = false;
	int32_t pools_[kChannels];
};

} // namespace vov::video

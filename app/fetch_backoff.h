// The pause of a stream or microphone thread between failed fetches, and the lines that tell the
// application when a channel's fetches start failing and when they recover. A dead or refusing
// service is asked at most about once a second once its first tries have failed, and the
// application hears of it once, not once per try.
#pragma once

#include <chrono>
#include <cstdint>

namespace qv {

class FetchBackoff {
public:
	// WHO names the thread in the lines, CHN its channel.
	FetchBackoff(const char *who, int chn) : who_(who), chn_(chn) {}

	// After a failed fetch: the pause before the next try.
	std::chrono::milliseconds failed();
	// After a fetch that succeeded.
	void succeeded();

private:
	const char *who_;
	int chn_;
	// Fetches failed in a row.
	uint64_t failures_ = 0;
	std::chrono::milliseconds pause_{0};
};

} // namespace qv

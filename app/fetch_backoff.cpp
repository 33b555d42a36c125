#include "app/fetch_backoff.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace qv {

namespace {

// A refusal that clears at once costs one short pause; a service that stays away is asked once a
// second, as the QR scan asks for frames.
constexpr std::chrono::milliseconds kFirstPause{10};
constexpr std::chrono::milliseconds kLongestPause{1000};

} // namespace

std::chrono::milliseconds FetchBackoff::failed()
{
	if (failures_++ == 0) {
		std::printf("%s chnId = %d: fetch failed, trying again less and less often\n", who_,
		            chn_);
		pause_ = kFirstPause;
	} else {
		pause_ = std::min(pause_ * 2, kLongestPause);
	}
	return pause_;
}

void FetchBackoff::succeeded()
{
	if (failures_ == 0)
		return;
	std::printf("%s chnId = %d: fetching again after %" PRIu64 " failed tries\n", who_, chn_,
	            failures_);
	failures_ = 0;
}

} // namespace qv

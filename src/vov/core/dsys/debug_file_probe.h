// Whether a file that asks for a debug dump or trace is in place. Such files are normally absent
// while frames arrive at full rate, so a miss is remembered for a short while instead of asking
// the file system again for every frame; a hit is never remembered, so removing the file stops the
// dump at once.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

class DebugFileProbe {
public:
	// How long a file put in place can go unnoticed.
	static constexpr std::chrono::milliseconds kRecheck{200};

	// MODE: the access(2) test the file must pass.
	explicit DebugFileProbe(int mode = R_OK | W_OK) : mode_(mode) {}

	// Whether FIXED (resolved under the root) passes the probe's test.
	bool present(const char *fixed);
	// The next call looks again, whenever the last miss was.
	void forget();

private:
	int mode_;
	std::atomic<int64_t> nextLookNs_{0};
};

// Whether a file that asks for a debug dump is in place. Such files are normally absent while
// frames arrive at full rate, so a miss is remembered for a short while instead of asking the file
// system again for every frame; a hit is never remembered, so removing the file stops the dump at
// once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

class DebugFileProbe {
public:
	// How long a file put in place can go unnoticed.
	static constexpr std::chrono::milliseconds kRecheck{200};

	// Whether FIXED (resolved under the root) is readable and writable.
	bool present(const char *fixed);
	// The next call looks again, whenever the last miss was.
	void forget();

private:
	std::atomic<int64_t> nextLookNs_{0};
};

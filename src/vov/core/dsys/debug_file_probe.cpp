/*
 * Checks whether a file is accessible and, after a miss, answers false without looking until the
 * recheck time has passed.
 */
#include "src/vov/core/dsys/debug_file_probe.h"

#include <unistd.h>

#include "platform/fixed_path.h"

namespace {

int64_t now_ns()
{
	return std::chrono::duration_cast<std::chrono::nanoseconds>(
	               std::chrono::steady_clock::now().time_since_epoch())
	        .count();
}

} // namespace

bool DebugFileProbe::present(const char *fixed)
{
	int64_t now = now_ns();
	// The deadline belongs to the probe, not to the path: a miss on one file also holds back
	// others asked through it.
	if (now < nextLookNs_.load(std::memory_order_relaxed))
		return false;
	if (access(plat::FixedPath(fixed).c_str(), mode_) == 0)
		return true;
	nextLookNs_.store(now + std::chrono::nanoseconds(kRecheck).count(),
	                  std::memory_order_relaxed);
	return false;
}

void DebugFileProbe::forget()
{
	nextLookNs_.store(0, std::memory_order_relaxed);
}

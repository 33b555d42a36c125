// Allocation failure on demand, for programs that link the hook (alloc_failure.cpp): the program's
// malloc family counts what the watching thread allocates and fails the chosen allocation once.
// Only the thread that watches is counted, so the helpers and simulated devices that run beside
// the code under test neither move the count nor take the failure.
#pragma once

#include <cstdint>

namespace zercam::test {

// Counts the calling thread's allocations from now on, and fails the FAIL_AT-th of them (1 the
// next one) once; 0 fails none.
void watch_allocations(uint64_t fail_at);

struct AllocationsWatched {
	uint64_t count; // allocations asked for, the failed one included
	bool failed;    // the chosen one came and was failed
};

// Stops watching the calling thread.
AllocationsWatched end_allocation_watch();

} // namespace zercam::test

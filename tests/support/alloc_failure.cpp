// The hook behind alloc_failure.h: the program's own malloc family, which a dynamically linked
// program's libraries (libstdc++'s operator new included) reach in place of the C library's, and
// which forwards to the C library's allocator. No preloading, and nothing of this in a sanitizer's
// build, whose runtime owns these names.
#include "tests/support/alloc_failure.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include <malloc.h>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *old, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

// Plain data in the program's own thread-local block: reading it allocates nothing, even on a
// thread's first call.
struct Watch {
	bool on;
	bool failed;
	uint64_t count;
	uint64_t fail_at;
};

constinit thread_local Watch watch{};

// Whether the allocation being asked for is to fail.
bool fail_this_one()
{
	if (!watch.on)
		return false;
	watch.count++;
	if (watch.count != watch.fail_at)
		return false;
	watch.failed = true;
	return true;
}

} // namespace

namespace zercam::test {

void watch_allocations(uint64_t fail_at)
{
	watch = Watch{true, false, 0, fail_at};
}

AllocationsWatched end_allocation_watch()
{
	watch.on = false;
	return {watch.count, watch.failed};
}

} // namespace zercam::test

extern "C" {

void *malloc(size_t size) noexcept
{
	return fail_this_one() ? nullptr : __libc_malloc(size);
}

void *calloc(size_t count, size_t size) noexcept
{
	return fail_this_one() ? nullptr : __libc_calloc(count, size);
}

void *realloc(void *old, size_t size) noexcept
{
	return fail_this_one() ? nullptr : __libc_realloc(old, size);
}

void *memalign(size_t alignment, size_t size) noexcept
{
	return fail_this_one() ? nullptr : __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) noexcept
{
	return memalign(alignment, size);
}

int posix_memalign(void **result, size_t alignment, size_t size) noexcept
{
	if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
		return EINVAL;
	void *memory = memalign(alignment, size);
	if (!memory)
		return ENOMEM;
	*result = memory;
	return 0;
}

} // extern "C"

// Aligned blocks: malloc's address is kept in the pointer-sized word in front of the 16-byte
// aligned block, so fastFree can give the whole allocation back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_vez/core/vez_internal.h"
#include "vez/alloc.hpp"

namespace vez {

// Hands out 16-byte aligned blocks through C++ and C entry points that share one layout, so a
// block from any of them must go back through fastFree or vezFree, not plain free.
void *fastMalloc(size_t n)
{
	// Near SIZE_MAX the added overhead would wrap to a tiny allocation.
	if (n > SIZE_MAX - kFastMallocOverhead)
		return nullptr;
	uchar *raw = static_cast<uchar *>(std::malloc(n + kFastMallocOverhead));
	if (!raw)
		return nullptr;
	// Adding the pointer size first reserves room for the saved address: with 8-byte pointers, raw
	// 0x1008 becomes 0x101F and is masked to 0x1010.
	const uintptr_t aligned =
	        (reinterpret_cast<uintptr_t>(raw) + sizeof(void *) + 15) & ~uintptr_t(15);
	uchar *block = raw + (aligned - reinterpret_cast<uintptr_t>(raw));
	std::memcpy(block - sizeof(void *), &raw, sizeof(void *));
	return block;
}

void fastFree(void *ptr)
{
	if (!ptr)
		return;
	uchar *udata;
	std::memcpy(&udata, static_cast<uchar *>(ptr) - sizeof(void *), sizeof(void *));
	// The gap made by fastMalloc is at most sizeof(void *) + 15, so a wider or negative one means
	// the saved word was overwritten or ptr came from elsewhere.
	VEZ_ASSERT(udata < (uchar *)ptr &&
	                   ((uchar *)ptr - udata) <= (ptrdiff_t)(sizeof(void *) + 16),
	           "udata < (uchar*)ptr && ((uchar*)ptr - udata) <= (ptrdiff_t)(sizeof(void*)+16)",
	           "void vez::fastFree(void*)");
	std::free(udata);
}

void *fastMallocOrAbort(size_t n, const char *function)
{
	void *block = fastMalloc(n);
	if (!block) {
		std::printf("VEZ_StsNoMem:Failed to allocate %zu bytes\n", n);
		std::fflush(stdout);
	}
	VEZ_ASSERT(block != nullptr, "block != 0", function);
	return block;
}

} // namespace vez

extern "C" void *vezAlloc(size_t size)
{
	return vez::fastMalloc(size);
}

extern "C" void vezFree(const void *ptr)
{
	vez::fastFree(const_cast<void *>(ptr));
}

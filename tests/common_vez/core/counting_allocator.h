// A matrix allocator for tests: it serves one block at a time from its own storage and counts the
// allocations and releases that reach it, so a test sees exactly when a carried allocator is used.
#pragma once

#include <atomic>
#include <vector>

#include "vez/vez_mat.hpp"

// Fills step with the packed steps of an array of these sizes and type; returns its total bytes.
inline size_t packedSteps(int dims, const int *sizes, int type, size_t *step)
{
	size_t bytes = VEZ_ELEM_SIZE(type);
	for (int i = dims - 1; i >= 0; i--) {
		step[i] = bytes;
		bytes *= sizes[i];
	}
	return bytes;
}

class CountingAllocator : public vez::DataAllocator {
public:
	void allocate(int dims, const int *sizes, int type, int *&refcount, vez::uchar *&datastart,
	              vez::uchar *&data, size_t *step) override
	{
		const size_t bytes = packedSteps(dims, sizes, type, step);
		storage = std::vector<vez::uchar>(bytes);
		datastart = data = storage.data();
		counter = 1;
		refcount = &counter;
		allocations++;
	}

	// Releases may come from any thread that drops the last header.
	void deallocate(int *, vez::uchar *, vez::uchar *) override
	{
		releases.fetch_add(1);
		storage.clear();
		storage.shrink_to_fit();
	}

	std::vector<vez::uchar> storage;
	alignas(4) int counter = 0;
	int allocations = 0;
	std::atomic<int> releases{0};
};

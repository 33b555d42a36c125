// vez::InlineBuffer: a scratch array with a fixed inline store for the usual small requests and a
// heap array for larger ones. Growing never carries the contents over.
#pragma once

#include <cstddef>

namespace vez {

template <typename T>
class InlineBuffer {
public:
	static constexpr size_t N = 4096 / sizeof(T) + 8;

	explicit InlineBuffer(size_t n = N) : ptr(buf), size(N) { allocate(n); }
	~InlineBuffer() { deallocate(); }
	InlineBuffer(const InlineBuffer &) = delete;
	InlineBuffer &operator=(const InlineBuffer &) = delete;

	// Room for n elements: the current store when it is large enough, else a fresh heap array.
	void allocate(size_t n)
	{
		if (n <= size)
			return;
		deallocate();
		if (n > N) {
			ptr = new T[n];
			size = n;
		}
	}

	// Drops the heap array (if any) and returns to the inline store.
	void deallocate()
	{
		if (ptr == buf)
			return;
		delete[] ptr;
		ptr = buf;
		size = N;
	}

	operator T *() { return ptr; }
	operator const T *() const { return ptr; }

	T *ptr;
	size_t size;
	T buf[N];
};

} // namespace vez

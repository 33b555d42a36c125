// A list of at most N elements stored in place: the per-picture state of a channel lives in the
// channel's own memory, made with it, so coding a picture allocates nothing and no shortage can
// stop a picture half way through its planning.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace alcodec {

template <class T, size_t N>
class BoundedList {
public:
	using iterator = T *;
	using const_iterator = const T *;

	// Each list's bound is worked out from what fills it: one more is a programming error.
	void push_back(const T &value)
	{
		AL_Assert(size_ < N && "BoundedList full");
		items_[size_++] = value;
	}
	void clear() { size_ = 0; }

	size_t size() const { return size_; }
	bool empty() const { return size_ == 0; }
	T &operator[](size_t i) { return items_[i]; }
	const T &operator[](size_t i) const { return items_[i]; }
	const T &back() const { return items_[size_ - 1]; }

	iterator begin() { return items_.data(); }
	iterator end() { return items_.data() + size_; }
	const_iterator begin() const { return items_.data(); }
	const_iterator end() const { return items_.data() + size_; }
	std::reverse_iterator<const_iterator> rbegin() const
	{
		return std::reverse_iterator<const_iterator>(end());
	}
	std::reverse_iterator<const_iterator> rend() const
	{
		return std::reverse_iterator<const_iterator>(begin());
	}

private:
	std::array<T, N> items_{};
	size_t size_ = 0;
};

} // namespace alcodec

// vez::partition: splits a set into equivalence classes under a caller's predicate (union-find
// with union by rank and path compression) and labels every element with its class number, the
// classes numbered in the order of their first elements. The motion detector clusters its
// rectangles with it, through the predicates EQ and EqPredicate below.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vez/types.hpp"
#include "vez/vez_assert.h"

namespace vez {

// The same rectangle.
struct EQ {
	bool operator()(const Rect &a, const Rect &b) const { return a == b; }
};

// Rectangles that overlap or lie at most 7 pixels apart, in both directions at once. Sums are
// taken in 64 bits: rectangles near the int range must not wrap into a false match.
struct EqPredicate {
	static constexpr int64_t kGap = 7;

	bool operator()(const Rect &a, const Rect &b) const
	{
		return joined(a.x, a.width, b.x, b.width) && joined(a.y, a.height, b.y, b.height);
	}

private:
	static bool joined(int64_t a, int64_t a_len, int64_t b, int64_t b_len)
	{
		return a_len + b_len + kGap >= std::max(a + a_len, b + b_len) - std::min(a, b);
	}
};

template <typename T, typename Predicate>
int partition(const std::vector<T> &elements, std::vector<int> &labels, Predicate predicate)
{
	const int n = (int)elements.size();
	if (n == 0) {
		labels.clear();
		return 0;
	}
	// Node k: its parent at 2k (negative for a root), the rank of a root at 2k + 1.
	std::vector<int> nodes(2 * (size_t)n);
	auto parent = [&](int k) -> int & { return nodes[2 * (size_t)k]; };
	auto rank = [&](int k) -> int & { return nodes[2 * (size_t)k + 1]; };
	for (int k = 0; k < n; k++) {
		parent(k) = -1;
		rank(k) = 0;
	}
	auto findRoot = [&](int k) {
		while (parent(k) >= 0)
			k = parent(k);
		return k;
	};
	auto compress = [&](int k, int root) {
		while (parent(k) >= 0) {
			const int up = parent(k);
			parent(k) = root;
			k = up;
		}
	};

	for (int i = 0; i < n; i++) {
		int root = findRoot(i);
		for (int j = 0; j < n; j++) {
			if (i == j || !predicate(elements[(size_t)i], elements[(size_t)j]))
				continue;
			const int root2 = findRoot(j);
			if (root2 != root) {
				if (rank(root) > rank(root2)) {
					parent(root2) = root;
				} else {
					parent(root) = root2;
					rank(root2) += rank(root) == rank(root2);
					root = root2;
				}
				VEZ_ASSERT(parent(root) < 0, "nodes[root][PARENT] < 0",
				           "int vez::partition(const std::vector<_Tp>&, "
				           "std::vector<int>&, _EqPredicate)");
			}
			compress(j, root);
			compress(i, root);
		}
	}

	labels.resize((size_t)n);
	int classes = 0;
	for (int i = 0; i < n; i++) {
		const int root = findRoot(i);
		if (rank(root) >= 0)
			rank(root) = ~classes++;
		labels[(size_t)i] = ~rank(root);
	}
	return classes;
}

} // namespace vez

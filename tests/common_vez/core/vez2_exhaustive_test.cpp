// The vector layer's 16-bit operations on all 65536 x 65536 operand pairs. Built only where the
// code runs natively, and without sanitizer instrumentation, which would make the four billion
// pairs per operation take minutes; the sampled rows of vez2_test.cpp run instrumented.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common_vez/core/vez2_formulas.h"

#if defined(ZERCAM_SIMD_HIGHWAY)
#define Vez2Test Vez2HighwayTest
#else
#define Vez2Test Vez2ScalarTest
#endif

namespace {

using namespace vez2_formulas;

// Every b against every a, one row of 65536 results per a; the formula runs in a plain loop over
// the row, so the check costs about as much as the operation.
template <typename T>
void check_all_pairs()
{
	using L = Lanes16<T>;
	std::vector<T> every_b(65536), got(65536), want(65536);
	for (int b = 0; b < 65536; b++)
		every_b[b] = (T)b;
	for_each_16bit_operation<T>([&](const char *name, auto op, auto formula) {
		for (int ia = 0; ia < 65536; ia++) {
			const T a = (T)ia;
			const typename L::V va = L::splat(a);
			for (size_t j = 0; j < every_b.size(); j += 8)
				v2::store(op(va, L::load(&every_b[j])), &got[j]);
			for (size_t j = 0; j < every_b.size(); j++)
				want[j] = (T)formula(a, every_b[j]);
			if (std::memcmp(got.data(), want.data(), got.size() * sizeof(T)) == 0)
				continue;
			for (size_t j = 0; j < every_b.size(); j++)
				if (got[j] != want[j]) {
					ADD_FAILURE()
					        << name << "(" << a << ", " << every_b[j]
					        << ") = " << got[j] << ", formula " << want[j];
					return;
				}
		}
	});
}

TEST(Vez2Test, U16OperationsOnAllPairs)
{
	check_all_pairs<uint16_t>();
}

TEST(Vez2Test, I16OperationsOnAllPairs)
{
	check_all_pairs<int16_t>();
}

} // namespace

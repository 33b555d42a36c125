// A C++ program on the image library, built with the install prefix's paths and no other flag.
#include <cstdio>

#include "vez/arithm.hpp"
#include "vez/core.hpp"

int main()
{
	// 37 columns: a vector step and a tail.
	vez::Mat a(3, 37, VEZ_8UC1), b(3, 37, VEZ_8UC1), sum;
	const vez::Mat no_mask;
	for (int y = 0; y < a.rows; y++)
		for (int x = 0; x < a.cols; x++) {
			a.ptr(y)[x] = 200;
			b.ptr(y)[x] = static_cast<unsigned char>(x);
		}
	vez::add(a, b, sum, no_mask);
	for (int y = 0; y < sum.rows; y++)
		for (int x = 0; x < sum.cols; x++) {
			int expected = 200 + x > 255 ? 255 : 200 + x;
			if (sum.ptr(y)[x] != expected) {
				std::fprintf(stderr, "sum(%d,%d) = %d, not %d\n", y, x,
				             sum.ptr(y)[x], expected);
				return 1;
			}
		}
	std::puts("image library works");
	return 0;
}

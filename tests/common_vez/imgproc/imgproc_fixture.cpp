// Writes border copies, erosions and dilations of random images as JSON lines (one case each:
// the arguments, the source and the library's result), for numpy and scipy to recompute.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "tests/common_vez/imgproc/json_image.h"
#include "tests/common_vez/imgproc/reference.h"
#include "vez/imgproc.hpp"

namespace {

using imgproc_test::dtype;
using imgproc_test::elements;
using vez::Mat;

void border(std::mt19937 &rng)
{
	static const int depths[] = {VEZ_8U, VEZ_16S, VEZ_32F, VEZ_64F};
	const int rows = 1 + rng() % 40, cols = 1 + rng() % 40, cn = 1 + rng() % 4;
	const int depth = depths[rng() % 4], mode = rng() % 5;
	const int m[4] = {(int)(rng() % (2 * rows + 1)), (int)(rng() % (2 * rows + 1)),
	                  (int)(rng() % (2 * cols + 1)), (int)(rng() % (2 * cols + 1))};
	const vez::Scalar value(rng() % 100, rng() % 100, rng() % 100, rng() % 100);
	const Mat src = imgproc_test::randomImage(rows, cols, VEZ_MAKETYPE(depth, cn), rng);
	Mat dst;
	vez::copyMakeBorder(src, dst, m[0], m[1], m[2], m[3], mode, value);
	std::printf("{\"kind\":\"border\",\"dtype\":\"%s\",\"shape\":[%d,%d,%d],\"margins\":[%d,%d,"
	            "%d,%d],\"mode\":%d,\"value\":[%g,%g,%g,%g],\"src\":%s,\"dst\":%s}\n",
	            dtype(depth), rows, cols, cn, m[0], m[1], m[2], m[3], mode, value[0], value[1],
	            value[2], value[3], elements(src).c_str(), elements(dst).c_str());
}

void morphology(std::mt19937 &rng)
{
	static const int modes[] = {vez::BORDER_CONSTANT, vez::BORDER_REPLICATE,
	                            vez::BORDER_REFLECT, vez::BORDER_MIRROR};
	static const int channels[] = {1, 3, 4};
	const int rows = 1 + rng() % 30, cols = 1 + rng() % 70, cn = channels[rng() % 3];
	const int depth = rng() % 2 ? VEZ_8U : VEZ_32F, mode = modes[rng() % 4];
	const int op = rng() % 2, iterations = 1 + rng() % 3;
	const int kw = 1 + rng() % 15, kh = 1 + rng() % 15;
	const int ax = rng() % kw, ay = rng() % kh;
	const Mat src = imgproc_test::randomImage(rows, cols, VEZ_MAKETYPE(depth, cn), rng);
	Mat dst;
	vez::morphologyOp(
	        op, src, dst, vez::getStructuringElement(vez::MORPH_RECT, vez::Size(kw, kh)),
	        vez::Point(ax, ay), iterations, mode, vez::morphologyDefaultBorderValue());
	std::printf("{\"kind\":\"morphology\",\"dtype\":\"%s\",\"shape\":[%d,%d,%d],\"op\":%d,"
	            "\"mode\":%d,\"iterations\":%d,\"ksize\":[%d,%d],\"anchor\":[%d,%d],"
	            "\"src\":%s,\"dst\":%s}\n",
	            dtype(depth), rows, cols, cn, op, mode, iterations, kh, kw, ay, ax,
	            elements(src).c_str(), elements(dst).c_str());
}

} // namespace

int main()
{
	std::mt19937 rng(2029);
	for (int i = 0; i < 300; i++)
		border(rng);
	for (int i = 0; i < 300; i++)
		morphology(rng);
	return 0;
}

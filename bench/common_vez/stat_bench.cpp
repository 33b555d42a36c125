// Norms, mean and standard deviation and min/max on 640x360 and 1920x1080 8-bit planes, each
// against memcpy of the same traffic (they read one or two planes and write nothing: memcpy of
// half as many bytes moves as many) and its vector path against its per-element path, all in the
// same run. Every timed call's result is checked against plain loops run once at start-up. The
// per-element paths are built without the compiler's auto-vectorisation, so the second ratio is the
// vector layer against plain per-element code.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"
#include "bench/support/image_frames.h"

#include "vez/core.hpp"
#include "vez/stat.hpp"

namespace {

using vez::Mat;
namespace zb = zercam::bench;

using zb::Frame;
using zb::kFrames;

// Two planes and what plain loops find in them.
struct Planes {
	explicit Planes(const Frame &f) : a(f.rows, f.cols, VEZ_8UC1), b(f.rows, f.cols, VEZ_8UC1)
	{
		for (size_t i = 0; i < f.bytes(); i++) {
			a.data[i] = (uint8_t)(i * 7 + (i >> 9));
			b.data[i] = (uint8_t)(i * 13 + 5);
		}
		a.data[f.bytes() / 3] = 255;
		a.data[f.bytes() / 2] = 0;
		for (size_t i = 0; i < f.bytes(); i++) {
			const int x = a.data[i], d = std::abs(x - b.data[i]);
			sum += x;
			sqsum += x * x;
			l1 += d;
			l2sqr += d * d;
			largestDiff = std::max<int>(largestDiff, d);
			bits += __builtin_popcount(x);
			if (x < a.data[firstMin])
				firstMin = i;
			if (x > a.data[firstMax])
				firstMax = i;
		}
	}
	Mat a, b;
	int64_t sum = 0, sqsum = 0, l1 = 0, l2sqr = 0, bits = 0;
	int largestDiff = 0;
	size_t firstMin = 0, firstMax = 0;
};

struct Operation {
	const char *name;
	int planes_read;
	std::function<bool(const Planes &)> run_and_check;
};

const vez::_OutputArray &noMask()
{
	return vez::emptyOutputArray();
}

const Operation kOperations[] = {
        {"norm_L1", 1,
         [](const Planes &p) { return vez::norm(p.a, vez::NORM_L1, noMask()) == (double)p.sum; }},
        {"norm_diff_L1", 2,
         [](const Planes &p) {
	         return vez::norm(p.a, p.b, vez::NORM_L1, noMask()) == (double)p.l1;
         }},
        {"norm_diff_L2SQR", 2,
         [](const Planes &p) {
	         return vez::norm(p.a, p.b, vez::NORM_L2SQR, noMask()) == (double)p.l2sqr;
         }},
        {"norm_diff_INF", 2,
         [](const Planes &p) {
	         return vez::norm(p.a, p.b, vez::NORM_INF, noMask()) == p.largestDiff;
         }},
        {"norm_HAMMING", 1,
         [](const Planes &p) {
	         return vez::norm(p.a, vez::NORM_HAMMING, noMask()) == (double)p.bits;
         }},
        {"mean", 1,
         [](const Planes &p) {
	         return vez::mean(p.a, noMask())[0] == (double)p.sum * (1.0 / (double)p.a.total());
         }},
        {"meanStdDev", 1,
         [](const Planes &p) {
	         double mean, deviation;
	         const Mat m(1, 1, VEZ_64FC1, &mean), d(1, 1, VEZ_64FC1, &deviation);
	         vez::meanStdDev(p.a, m, d, noMask());
	         const double scale = 1.0 / (double)p.a.total(), mu = (double)p.sum * scale;
	         return mean == mu && deviation == std::sqrt((double)p.sqsum * scale - mu * mu);
         }},
        {"minMaxLoc", 1,
         [](const Planes &p) {
	         double lo, hi;
	         vez::Point minLoc, maxLoc;
	         vez::minMaxLoc(p.a, &lo, &hi, &minLoc, &maxLoc, noMask());
	         return lo == 0 && hi == 255 &&
	                (size_t)minLoc.y * p.a.cols + minLoc.x == p.firstMin &&
	                (size_t)maxLoc.y * p.a.cols + maxLoc.x == p.firstMax;
         }},
};

void runOperation(benchmark::State &state, const Operation &op, const Frame &f, bool vector)
{
	const Planes p(f);
	vez::setUseSimd(vector ? 1 : 0);
	for (auto _ : state) {
		if (!zb::require(state, op.run_and_check(p), op.name))
			break;
	}
	vez::setUseSimd(1);
	state.SetBytesProcessed(state.iterations() * op.planes_read * f.bytes());
}

const bool registered = [] {
	for (const Frame &f : kFrames) {
		for (size_t bytes : {f.bytes(), f.bytes() / 2})
			zb::registerMemcpy(bytes);
		for (const Operation &op : kOperations)
			zb::registerVectorAndPerElement(
			        std::string("BM_") + op.name + "/" + f.name(),
			        op.planes_read * f.bytes() / 2,
			        [&op, f](benchmark::State &state, bool vector) {
				        runOperation(state, op, f, vector);
			        });
	}
	return true;
}();

} // namespace

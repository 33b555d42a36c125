// The element-wise operations and non-zero counting on 640x360 and 1920x1080 8-bit planes, each
// against memcpy of the same traffic (bytes read plus bytes written) and its vector path against
// its per-element path, all in the same run. add, absdiff and bitwise_and read two planes and write
// one (memcpy of 1.5 planes moves as many bytes); CountNonZero reads one plane (memcpy of half a
// plane). The per-element paths are built without the compiler's auto-vectorisation, so the
// second ratio is the vector layer against plain per-element code.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"
#include "bench/support/image_frames.h"

#include "vez/arithm.hpp"
#include "vez/core.hpp"

namespace {

using vez::Mat;
namespace zb = zercam::bench;

using zb::Frame;
using zb::kFrames;

struct Planes {
	explicit Planes(const Frame &f)
	        : a(f.rows, f.cols, VEZ_8UC1), b(f.rows, f.cols, VEZ_8UC1),
	          d(f.rows, f.cols, VEZ_8UC1)
	{
		for (size_t i = 0; i < f.bytes(); i++) {
			a.data[i] = (uint8_t)(i * 7 + (i >> 9));
			b.data[i] = (uint8_t)(i * 13 + 5);
		}
		std::memset(d.data, 0, f.bytes());
	}
	Mat a, b, d;
};

// One timed operation: run it, then check one element of its result.
struct Operation {
	const char *name;
	int planes_of_traffic_x2; // bytes read plus written, in half planes
	std::function<bool(Planes &)> run_and_check;
};

const Operation kOperations[] = {
        {"add", 6,
         [](Planes &p) {
	         vez::add(p.a, p.b, p.d, vez::emptyOutputArray());
	         const int want = std::min(255, p.a.data[1000] + p.b.data[1000]);
	         return p.d.data[1000] == want;
         }},
        {"absdiff", 6,
         [](Planes &p) {
	         vez::absdiff(p.a, p.b, p.d);
	         return p.d.data[777] == std::abs(p.a.data[777] - p.b.data[777]);
         }},
        {"bitwise_and", 6,
         [](Planes &p) {
	         vez::bitwise_and(p.a, p.b, p.d, vez::emptyOutputArray());
	         return p.d.data[555] == (p.a.data[555] & p.b.data[555]);
         }},
        {"CountNonZero", 2,
         [](Planes &p) {
	         // b holds every value equally often: 1 in 256 bytes is 0.
	         const int n = vez::CountNonZero(p.b);
	         return n > (int)(p.b.total() / 256 * 250) && n < (int)p.b.total();
         }},
};

void runOperation(benchmark::State &state, const Operation &op, const Frame &f, bool vector)
{
	Planes p(f);
	vez::setUseSimd(vector ? 1 : 0);
	for (auto _ : state) {
		if (!zb::require(state, op.run_and_check(p), op.name))
			break;
		benchmark::ClobberMemory();
	}
	vez::setUseSimd(1);
	state.SetBytesProcessed(state.iterations() * op.planes_of_traffic_x2 * f.bytes() / 2);
}

const bool registered = [] {
	for (const Frame &f : kFrames) {
		for (size_t bytes : {f.bytes() * 3 / 2, f.bytes() / 2})
			zb::registerMemcpy(bytes);
		for (const Operation &op : kOperations)
			zb::registerVectorAndPerElement(
			        std::string("BM_") + op.name + "/" + f.name(),
			        op.planes_of_traffic_x2 * f.bytes() / 4,
			        [&op, f](benchmark::State &state, bool vector) {
				        runOperation(state, op, f, vector);
			        });
	}
	return true;
}();

} // namespace

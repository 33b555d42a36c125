// The element-wise operations and non-zero counting on 640x360 and 1920x1080 8-bit planes, each
// against memcpy of the same traffic (bytes read plus bytes written) and its vector path against
// its per-element path, all in the same run. add, absdiff and bitwise_and read two planes and write
// one (memcpy of 1.5 planes moves as many bytes); CountNonZero reads one plane (memcpy of half a
// plane). The per-element paths are built without the compiler's auto-vectorisation, so the
// second ratio is the vector layer against plain per-element code.
//
// Each vector path is also stated against the layer's bare traffic: the same bytes moved through
// the vector layer's own loads and stores, stepping by its byte count, with the least work that
// keeps every load (see BareTraffic), so the two ratios show how much of the distance to memcpy
// is the 16-byte vector's and how much the operation's own.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"
#include "bench/support/image_frames.h"

#include "common_vez/core/vez2.h"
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

namespace v2 = vez::v2;

// The layer's bare traffic of each kind of operation. A load whose value is never used would be
// dropped by the compiler, so every loaded vector goes into one bitwise xor, the cheapest
// operation of the layer: the two-source traffic stores a ^ b (two loads, one xor, one store per
// vector: the operation count of add and bitwise_and, a third of absdiff's maximum, minimum and
// subtraction); the read folds the plane into four xor sums, one per vector of a loop step, so no
// chain of dependent operations paces the loads (one xor per vector, against the count's minimum
// and saturating addition per vector).
enum class BareTraffic { two_source, read };

std::string bareTrafficName(BareTraffic traffic, const Frame &f)
{
	return std::string("BM_BareTraffic/") +
	       (traffic == BareTraffic::two_source ? "two_source/" : "read/") + f.name();
}

// Four vectors a loop step, so that the loop's own count and branch weigh little beside the loads.
constexpr size_t kStep = 4 * v2::kBytes;

bool twoSourceTraffic(Planes &p, size_t bytes)
{
	// The row pointers are held apart from the planes' headers, which a byte store could alias.
	const uint8_t *a = p.a.data, *b = p.b.data;
	uint8_t *d = p.d.data;
	auto vector = [=](size_t i) {
		v2::store(v2::bit_xor(v2::load_u8(a + i), v2::load_u8(b + i)), d + i);
	};
	size_t i = 0;
	for (; i + kStep <= bytes; i += kStep) {
		vector(i);
		vector(i + v2::kBytes);
		vector(i + 2 * v2::kBytes);
		vector(i + 3 * v2::kBytes);
	}
	for (; i < bytes; i += v2::kBytes)
		vector(i);
	benchmark::ClobberMemory();
	for (size_t at : {(size_t)0, bytes / 2, bytes - 1})
		if (p.d.data[at] != (p.a.data[at] ^ p.b.data[at]))
			return false;
	return true;
}

v2::V16u8 readTraffic(const uint8_t *plane, size_t bytes)
{
	auto fold = [&](v2::V16u8 sum, size_t i) {
		return v2::bit_xor(sum, v2::load_u8(plane + i));
	};
	v2::V16u8 s0 = v2::splat_u8(0), s1 = s0, s2 = s0, s3 = s0;
	size_t i = 0;
	for (; i + kStep <= bytes; i += kStep) {
		s0 = fold(s0, i);
		s1 = fold(s1, i + v2::kBytes);
		s2 = fold(s2, i + 2 * v2::kBytes);
		s3 = fold(s3, i + 3 * v2::kBytes);
	}
	for (; i < bytes; i += v2::kBytes)
		s0 = fold(s0, i);
	return v2::bit_xor(v2::bit_xor(s0, s1), v2::bit_xor(s2, s3));
}

void runBareTraffic(benchmark::State &state, BareTraffic traffic, const Frame &f)
{
	Planes p(f);
	const size_t bytes = f.bytes();
	if (!zb::require(state, bytes % v2::kBytes == 0, "a whole number of vectors"))
		return;
	// Lane k of the read's fold is the xor of the bytes at k, k + kBytes, k + 2 kBytes, ...
	uint8_t folded[v2::kBytes] = {};
	for (size_t i = 0; i < bytes; i++)
		folded[i % v2::kBytes] ^= p.b.data[i];
	auto read_and_check = [&] {
		const v2::V16u8 sum = readTraffic(p.b.data, bytes);
		for (size_t k = 0; k < v2::kBytes; k++)
			if (v2::lane(sum, k) != folded[k])
				return false;
		return true;
	};
	for (auto _ : state) {
		const bool ok = traffic == BareTraffic::two_source ? twoSourceTraffic(p, bytes)
		                                                   : read_and_check();
		if (!zb::require(state, ok, "bare traffic"))
			break;
	}
	state.SetBytesProcessed(state.iterations() * bytes *
	                        (traffic == BareTraffic::two_source ? 3 : 1));
}

// One timed operation: run it, then check one element of its result.
struct Operation {
	const char *name;
	int planes_of_traffic_x2; // bytes read plus written, in half planes
	BareTraffic traffic;
	std::function<bool(Planes &)> run_and_check;
};

const Operation kOperations[] = {
        {"add", 6, BareTraffic::two_source,
         [](Planes &p) {
	         vez::add(p.a, p.b, p.d, vez::emptyOutputArray());
	         const int want = std::min(255, p.a.data[1000] + p.b.data[1000]);
	         return p.d.data[1000] == want;
         }},
        {"absdiff", 6, BareTraffic::two_source,
         [](Planes &p) {
	         vez::absdiff(p.a, p.b, p.d);
	         return p.d.data[777] == std::abs(p.a.data[777] - p.b.data[777]);
         }},
        {"bitwise_and", 6, BareTraffic::two_source,
         [](Planes &p) {
	         vez::bitwise_and(p.a, p.b, p.d, vez::emptyOutputArray());
	         return p.d.data[555] == (p.a.data[555] & p.b.data[555]);
         }},
        {"CountNonZero", 2, BareTraffic::read,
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
		for (auto [traffic, copied] :
		     {std::pair{BareTraffic::two_source, f.bytes() * 3 / 2},
		      std::pair{BareTraffic::read, f.bytes() / 2}})
			benchmark::RegisterBenchmark(bareTrafficName(traffic, f).c_str(),
			                             [traffic, copied, f](benchmark::State &state) {
				                             zb::compare_to(state,
				                                            zb::memcpyName(copied));
				                             runBareTraffic(state, traffic, f);
			                             });
		for (const Operation &op : kOperations)
			zb::registerVectorAndPerElement(
			        std::string("BM_") + op.name + "/" + f.name(),
			        op.planes_of_traffic_x2 * f.bytes() / 4,
			        [&op, f](benchmark::State &state, bool vector) {
				        runOperation(state, op, f, vector);
			        },
			        true, {bareTrafficName(op.traffic, f)});
	}
	return true;
}();

} // namespace

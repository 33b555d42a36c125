// Matrix allocation against malloc/free of the same bytes, and one loop over the vector layer
// (absolute difference of two 640x360 planes) against memcpy of the same traffic (two planes read
// and one written: 1.5 planes copied) and against memcpy of one plane. Each runs in the same
// process as its baselines, so the ratios are what to compare across backends and machines.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"

#include "common_vez/core/vez2.h"
#include "vez/core.hpp"

namespace {

constexpr int kRows = 360;
constexpr int kCols = 640;
constexpr size_t kBytes = (size_t)kRows * kCols;

void BM_MallocFree(benchmark::State &state)
{
	for (auto _ : state) {
		void *p = std::malloc(kBytes);
		benchmark::DoNotOptimize(p);
		if (!zercam::bench::require(state, p != nullptr, "malloc"))
			break;
		std::free(p);
	}
}
BENCHMARK(BM_MallocFree);

void BM_MatCreateRelease(benchmark::State &state)
{
	zercam::bench::compare_to(state, "BM_MallocFree");
	vez::Mat m;
	for (auto _ : state) {
		m.create(kRows, kCols, VEZ_8UC1);
		benchmark::DoNotOptimize(m.data);
		if (!zercam::bench::require(state, m.data != nullptr, "create"))
			break;
		m.release();
	}
}
BENCHMARK(BM_MatCreateRelease);

struct Planes {
	Planes() : a(kBytes), b(kBytes), d(kBytes)
	{
		for (size_t i = 0; i < kBytes; i++) {
			a[i] = (uint8_t)(i * 7);
			b[i] = (uint8_t)(i * 13 + 5);
		}
	}
	std::vector<uint8_t> a, b, d;
};

// memcpy of `bytes` (range 0) from one buffer to another: bytes read plus bytes written.
void BM_Memcpy(benchmark::State &state)
{
	const size_t bytes = (size_t)state.range(0);
	std::vector<uint8_t> from(bytes, 7), to(bytes);
	for (auto _ : state) {
		std::memcpy(to.data(), from.data(), bytes);
		benchmark::ClobberMemory();
		if (!zercam::bench::require(state, to[bytes - 1] == 7, "memcpy"))
			break;
	}
	state.SetBytesProcessed(state.iterations() * 2 * bytes);
}
BENCHMARK(BM_Memcpy)->Arg(kBytes)->Arg(kBytes * 3 / 2);

void BM_AbsDiffVectorLayer(benchmark::State &state, const std::string &baseline)
{
	namespace v2 = vez::v2;
	zercam::bench::compare_to(state, baseline);
	Planes p;
	for (auto _ : state) {
		for (size_t i = 0; i < kBytes; i += v2::kBytes)
			v2::store(v2::absdiff(v2::load_u8(&p.a[i]), v2::load_u8(&p.b[i])), &p.d[i]);
		benchmark::ClobberMemory();
		if (!zercam::bench::require(
		            state, p.d[kBytes - 1] == std::abs(p.a[kBytes - 1] - p.b[kBytes - 1]),
		            "absdiff"))
			break;
	}
	state.SetBytesProcessed(state.iterations() * 3 * kBytes);
}
// Named after the backend, so a run states which one it measured; once against each baseline.
const bool abs_diff_registered = [] {
	const std::string name = std::string("BM_AbsDiffVectorLayer/") + vez::v2::backend_name();
	for (size_t copied : {kBytes * 3 / 2, kBytes}) {
		const std::string baseline = "BM_Memcpy/" + std::to_string(copied);
		benchmark::RegisterBenchmark((name + "/vs_" + baseline).c_str(),
		                             BM_AbsDiffVectorLayer, baseline);
	}
	return true;
}();

} // namespace

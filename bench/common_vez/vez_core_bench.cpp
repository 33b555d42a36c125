// Matrix allocation against malloc/free of the same bytes, and one loop over the vector layer
// (absolute difference of two 640x360 planes) against memcpy of the same bytes. Each pair runs in
// the same process, so the ratio between them is what to compare across backends and machines.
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

void BM_Memcpy(benchmark::State &state)
{
	Planes p;
	for (auto _ : state) {
		std::memcpy(p.d.data(), p.a.data(), kBytes);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Memcpy);

void BM_AbsDiffVectorLayer(benchmark::State &state)
{
	namespace v2 = vez::v2;
	zercam::bench::compare_to(state, "BM_Memcpy");
	Planes p;
	for (auto _ : state) {
		for (size_t i = 0; i < kBytes; i += 16)
			v2::store(v2::absdiff(v2::load_u8(&p.a[i]), v2::load_u8(&p.b[i])), &p.d[i]);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * kBytes);
}
// Named after the backend, so a run states which one it measured.
const auto *const abs_diff_registered = benchmark::RegisterBenchmark(
        (std::string("BM_AbsDiffVectorLayer/") + vez::v2::backend_name()).c_str(),
        BM_AbsDiffVectorLayer);

} // namespace

// Emulation prevention as the NAL writer applies it to an RBSP: all-zero data, the worst case,
// which takes a guard byte every two bytes, and random data, which takes one about every 16 MiB
// and runs at copy speed between zeros. The baseline copies the same bytes with memcpy; each
// timed call's output is checked (length, and its last bytes against the expected unit).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/support/baseline.h"
#include "src/vov/video/alcodec/lib_encode/nal_writer.h"

namespace {

using zercam::bench::require;

constexpr size_t kRbspBytes = 64 * 1024;

std::vector<uint8_t> rbsp_of(bool zeros)
{
	std::vector<uint8_t> rbsp(kRbspBytes, 0);
	std::mt19937 rng(7);
	if (!zeros)
		for (auto &b : rbsp)
			b = uint8_t(rng());
	// An RBSP ends with its stop bit.
	rbsp.back() = 0x80;
	return rbsp;
}

struct Escaped {
	explicit Escaped(bool zeros) : rbsp(rbsp_of(zeros)), out(2 * kRbspBytes)
	{
		expected = escape();
	}
	int escape()
	{
		TBitStreamLite bs;
		AL_BitStreamLite_Init(&bs, out.data(), int32_t(out.size()));
		int zeros = 0;
		AL_WriteEscapedBytes(&bs, rbsp.data(), int(rbsp.size()), &zeros);
		return bs.isOverflow ? -1 : bs.iBitCount / 8;
	}
	std::vector<uint8_t> rbsp;
	std::vector<uint8_t> out;
	int expected;
};

void copy(benchmark::State &state, bool zeros)
{
	Escaped e(zeros);
	for (auto _ : state) {
		benchmark::DoNotOptimize(e.rbsp.data());
		std::memcpy(e.out.data(), e.rbsp.data(), e.rbsp.size());
		benchmark::ClobberMemory();
		if (!require(state, e.out[kRbspBytes - 1] == 0x80, "memcpy"))
			break;
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRbspBytes));
}

void escape(benchmark::State &state, bool zeros, const char *baseline)
{
	Escaped e(zeros);
	for (auto _ : state) {
		benchmark::DoNotOptimize(e.rbsp.data());
		int bytes = e.escape();
		benchmark::ClobberMemory();
		if (!require(state, bytes == e.expected && e.out[size_t(bytes) - 1] == 0x80,
		             "escaped unit"))
			break;
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRbspBytes));
	state.counters["guards"] = double(e.expected) - double(kRbspBytes);
	zercam::bench::compare_to(state, baseline);
}

void BM_CopyZeros(benchmark::State &state)
{
	copy(state, true);
}
BENCHMARK(BM_CopyZeros);

void BM_EscapeZeros(benchmark::State &state)
{
	escape(state, true, "BM_CopyZeros");
}
BENCHMARK(BM_EscapeZeros);

void BM_CopyRandom(benchmark::State &state)
{
	copy(state, false);
}
BENCHMARK(BM_CopyRandom);

void BM_EscapeRandom(benchmark::State &state)
{
	escape(state, false, "BM_CopyRandom");
}
BENCHMARK(BM_EscapeRandom);

} // namespace

// A 1920x1080 picture on the simulated encoder's JPEG core at quality 90, 4:2:0 and 4:2:2: every
// block transformed, quantised and Huffman-coded into a whole JFIF file; and lossless 4:2:0, every
// sample's difference from its left neighbour coded. The baseline is the
// mosaic benchmark's copy of the picture's NV12 source (BM_CopySource1080p, same program).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/support/baseline.h"
#include "platform/sim/zvpu/jpeg_ep1.h"
#include "platform/sim/zvpu/jpeg_picture.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_encode/jpeg_tables.h"

namespace {

using plat::sim::JpegSampling;
using zercam::bench::require;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

void jpeg_bench(benchmark::State &state, JpegSampling sampling, bool lossless = false)
{
	uint64_t chroma_rows = sampling == JpegSampling::yuv420 ? kHeight / 2 : kHeight;
	std::vector<uint8_t> source(size_t(kWidth) * (kHeight + chroma_rows));
	for (size_t i = 0; i < source.size(); i++)
		source[i] = uint8_t((i % kWidth) * 3 + (i / kWidth) * 7);
	std::vector<uint8_t> ep1(AL_GetAllocSizeEP1());
	TBufferEP ep{};
	ep.tMD.pVirtualAddr = reinterpret_cast<AL_VADDR>(ep1.data());
	ep.tMD.uSize = uint32_t(ep1.size());
	if (!lossless)
		JpegBuildQuantTables(90, true, &ep);
	JpegBuildHuffmanTables(true, lossless, &ep);
	std::vector<std::string> problems;
	plat::sim::JpegTables tables =
	        lossless ? plat::sim::read_jpeg_ep1_lossless(ep1.data(), true, problems)
	                 : plat::sim::read_jpeg_ep1(ep1.data(), true, problems);
	if (!require(state, problems.empty(), "tables"))
		return;

	plat::sim::JpegFrame frame;
	frame.width = kWidth;
	frame.height = kHeight;
	frame.sampling = sampling;
	frame.lossless = lossless;
	frame.luma = {source.data(), kWidth, false};
	frame.chroma = {source.data() + size_t(kWidth) * kHeight, kWidth, false};
	for (auto _ : state) {
		std::vector<uint8_t> file = plat::sim::code_jfif(frame, tables);
		// Every block takes at least its DC code and end of block, every lossless sample at
		// least two bits.
		size_t least = size_t(kWidth) * kHeight / (lossless ? 4 : 64);
		if (!require(state, file.size() > least && file.back() == 0xD9, "coding"))
			break;
		benchmark::DoNotOptimize(file.data());
	}
	state.counters["pictures/s"] =
	        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
	zercam::bench::compare_to(state, "BM_CopySource1080p");
}

void BM_JpegCore420Q90(benchmark::State &state)
{
	jpeg_bench(state, JpegSampling::yuv420);
}
BENCHMARK(BM_JpegCore420Q90);

void BM_JpegCore422Q90(benchmark::State &state)
{
	jpeg_bench(state, JpegSampling::yuv422);
}
BENCHMARK(BM_JpegCore422Q90);

void BM_JpegCore420Lossless(benchmark::State &state)
{
	jpeg_bench(state, JpegSampling::yuv420, true);
}
BENCHMARK(BM_JpegCore420Lossless);

} // namespace

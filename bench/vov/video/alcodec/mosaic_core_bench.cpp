// A 1920x1080 picture on the simulated encoder's mosaic core: 8160 AVC macroblocks (CAVLC or
// CABAC), or 2040 HEVC CTUs of 16x16 CUs, coded, rebuilt into the rec's tiles and escaped, as an I
// picture and as a P picture. The baseline copies the picture's NV12 source with memcpy, the least
// a core that reads its source must do.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/baseline.h"
#include "platform/sim/zvpu/avc_cabac.h"
#include "platform/sim/zvpu/avc_cavlc.h"
#include "platform/sim/zvpu/hevc_mosaic.h"

namespace {

using plat::sim::MosaicPlanes;
using plat::sim::MosaicSlice;
using plat::sim::SamplePlane;
using zercam::bench::require;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kMbColumns = kWidth / 16;
constexpr uint32_t kMbRows = (kHeight + 15) / 16;
constexpr uint32_t kCtbColumns = kWidth / 32;
constexpr uint32_t kCtbRows = (kHeight + 31) / 32;
constexpr uint32_t kTiledPitch = kWidth * 4;
constexpr size_t kSourceBytes = size_t(kWidth) * kHeight * 3 / 2;
constexpr size_t kTiledBytes = size_t(kTiledPitch) * kCtbRows * 32 / 4;

enum class Coder { avc_cavlc, avc_cabac, hevc };

struct Picture {
	Picture() : source(kSourceBytes), rec(kTiledBytes * 3 / 2), ref(kTiledBytes * 3 / 2)
	{
		for (size_t i = 0; i < source.size(); i++)
			source[i] = uint8_t((i % kWidth) * 3 + (i / kWidth) * 7);
		for (size_t i = 0; i < ref.size(); i++)
			ref[i] = uint8_t(i * 5);
		planes.width = kWidth;
		planes.height = kHeight;
		planes.src_luma = {source.data(), kWidth, false};
		planes.src_chroma = {source.data() + size_t(kWidth) * kHeight, kWidth, false};
		planes.rec_luma = {rec.data(), kTiledPitch, true};
		planes.rec_chroma = {rec.data() + kTiledBytes, kTiledPitch, true};
		planes.ref_luma[0] = {ref.data(), kTiledPitch, true};
		planes.ref_chroma[0] = {ref.data() + kTiledBytes, kTiledPitch, true};
	}
	// The slice's escaped bytes.
	size_t code(uint32_t type, Coder coder)
	{
		bool hevc = coder == Coder::hevc;
		MosaicSlice slice;
		slice.type = type;
		slice.qp = 30;
		slice.lcu_columns = hevc ? kCtbColumns : kMbColumns;
		slice.lcu_rows = hevc ? kCtbRows : kMbRows;
		slice.rows = slice.lcu_rows;
		slice.columns = slice.lcu_columns;
		plat::sim::SliceStatistics stats;
		plat::sim::BitPacker bits;
		std::vector<uint64_t> row_ends;
		if (hevc)
			plat::sim::code_hevc_slice(slice, plat::sim::HevcTools{}, planes, bits,
			                           stats, row_ends);
		else if (coder == Coder::avc_cabac)
			plat::sim::code_avc_cabac_slice(slice, planes, bits, stats);
		else
			plat::sim::code_avc_cavlc_slice(slice, planes, bits, stats);
		return plat::sim::escape_rbsp(bits.finish(), 0).size();
	}
	std::vector<uint8_t> source;
	std::vector<uint8_t> rec;
	std::vector<uint8_t> ref;
	MosaicPlanes planes;
};

void BM_CopySource1080p(benchmark::State &state)
{
	Picture picture;
	std::vector<uint8_t> copy(kSourceBytes);
	for (auto _ : state) {
		std::memcpy(copy.data(), picture.source.data(), kSourceBytes);
		benchmark::ClobberMemory();
		if (!require(state, copy.back() == picture.source.back(), "memcpy"))
			break;
	}
	state.counters["pictures/s"] =
	        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopySource1080p);

void mosaic_bench(benchmark::State &state, uint32_t type, Coder coder)
{
	bool hevc = coder == Coder::hevc;
	Picture picture;
	// Every CAVLC macroblock takes at least its header and 17 block codes, every CABAC one
	// and every 16x16 CU at least a few bins for its header and each of its blocks.
	const size_t macroblocks = size_t(kMbColumns) * kMbRows;
	size_t least = hevc                        ? size_t(kWidth / 16) * (kHeight / 16) / 2
	               : coder == Coder::avc_cabac ? macroblocks
	                                           : macroblocks * 4;
	for (auto _ : state) {
		if (!require(state, picture.code(type, coder) > least, "coding"))
			break;
		benchmark::ClobberMemory();
	}
	state.counters["pictures/s"] =
	        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
	zercam::bench::compare_to(state, "BM_CopySource1080p");
}

void BM_MosaicAvcI1080p(benchmark::State &state)
{
	mosaic_bench(state, 2, Coder::avc_cavlc);
}
BENCHMARK(BM_MosaicAvcI1080p);

void BM_MosaicAvcP1080p(benchmark::State &state)
{
	mosaic_bench(state, 1, Coder::avc_cavlc);
}
BENCHMARK(BM_MosaicAvcP1080p);

void BM_MosaicAvcCabacI1080p(benchmark::State &state)
{
	mosaic_bench(state, 2, Coder::avc_cabac);
}
BENCHMARK(BM_MosaicAvcCabacI1080p);

void BM_MosaicAvcCabacP1080p(benchmark::State &state)
{
	mosaic_bench(state, 1, Coder::avc_cabac);
}
BENCHMARK(BM_MosaicAvcCabacP1080p);

void BM_MosaicHevcI1080p(benchmark::State &state)
{
	mosaic_bench(state, 2, Coder::hevc);
}
BENCHMARK(BM_MosaicHevcI1080p);

void BM_MosaicHevcP1080p(benchmark::State &state)
{
	mosaic_bench(state, 1, Coder::hevc);
}
BENCHMARK(BM_MosaicHevcP1080p);

} // namespace

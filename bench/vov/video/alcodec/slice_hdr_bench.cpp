// A slice header written in front of the slice offset, escaped and framed, as the channel manager
// writes one per slice: an AVC P slice (CAVLC, with the core's tail bits) and an HEVC P slice with
// an explicit reference set of three pictures. The baselines copy the same finished bytes with
// memcpy; every timed call's length and first and last bytes are checked.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/baseline.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"

namespace {

using zercam::bench::require;

constexpr int32_t kOffset = 1024;

struct Header {
	explicit Header(int codec) : codec(codec), stream(2048, 0)
	{
		std::memset(&chan, 0, sizeof(chan));
		chan.uMaxCuSize = uint8_t(codec == 0 ? 4 : 5);
		// 10-bit POC LSB, 4-bit frame_num, TMVP; one default reference, lists modification,
		// AVC deblocking control, HEVC deblocking override.
		chan.uSpsParam = 9 | (4 << 4) | (1u << 20);
		chan.uPpsParam = 1 | (1 << 2) | (1 << 4) | (1 << 8) | (1 << 12);
		chan.uNumCore = 1;
		std::memset(&pic, 0, sizeof(pic));
		pic.tInfo.uFlags = AL_PICT_INFO_IS_REF;
		pic.tInfo.eType = AL_PICT_TYPE_P;
		pic.tInfo.iPOC = 24;
		pic.tInfo.iFrameNum = 12;
		pic.uSpsRpsIdx = 255;
		std::memset(&refs, 0, sizeof(refs));
		refs.iMMCORemoveFrameNum = -1;
		for (TRefPicEntry &e : refs.RefPic)
			e.eRefMode = AL_REF_MODE_NONE;
		refs.RefPic[AL_REF_ENTRY_L0] = {AL_PICT_TYPE_P, AL_REF_MODE_SHORT_TERM, 22, {0, 0}};
		refs.RefPic[AL_REF_ENTRY_KEEP] = {
		        AL_PICT_TYPE_P, AL_REF_MODE_SHORT_TERM, 16, {0, 0}};
		refs.RefPic[AL_REF_ENTRY_KEEP + 1] = {
		        AL_PICT_TYPE_I, AL_REF_MODE_SHORT_TERM, 0, {0, 0}};
		std::memset(&sp, 0, sizeof(sp));
		sp.LcuWidth = codec == 0 ? 120 : 60;
		sp.LcuHeight = codec == 0 ? 68 : 34;
		sp.SliceLastLcu = uint32_t(sp.LcuWidth * sp.LcuHeight - 1);
		sp.SliceType = 1;
		sp.SliceQp = 31;
		sp.MaxNumMergeCand = 5;
		sp.TmvpEnable = 1;
		sp.NumCore = 1;
		size = write();
		bytes.assign(stream.begin() + kOffset - size, stream.begin() + kOffset);
		copy_out.resize(bytes.size());
	}
	int32_t write()
	{
		TSliceHdrFrame frame{&pic, 26, &refs, 1};
		TSliceHdrDest dest{stream.data(), kOffset, 0, int32_t(stream.size())};
		if (codec == 0)
			return GenerateAvcSliceHeader(&chan, &frame, &sp, &dest, 1);
		return GenerateHevcSliceHeader(&chan, &frame, &sp, nullptr, &dest);
	}
	bool written_as_expected(int32_t n) const
	{
		return n == size && stream[size_t(kOffset - n)] == bytes.front() &&
		       stream[kOffset - 1] == bytes.back();
	}
	int codec;
	TSliceHdrChan chan;
	TPictureInfoExt pic;
	TPictureRefs refs;
	TSliceParam sp;
	std::vector<uint8_t> stream;
	int32_t size;
	std::vector<uint8_t> bytes;
	std::vector<uint8_t> copy_out;
};

void copy(benchmark::State &state, int codec)
{
	Header h(codec);
	for (auto _ : state) {
		benchmark::DoNotOptimize(h.bytes.data());
		std::memcpy(h.copy_out.data(), h.bytes.data(), h.bytes.size());
		benchmark::ClobberMemory();
		if (!require(state, h.copy_out.back() == h.bytes.back(), "memcpy"))
			break;
	}
	state.counters["bytes"] = double(h.size);
}

void write(benchmark::State &state, int codec, const char *baseline)
{
	Header h(codec);
	if (!require(state, h.size > 0, "first header"))
		return;
	for (auto _ : state) {
		benchmark::DoNotOptimize(h.stream.data());
		int32_t n = h.write();
		benchmark::ClobberMemory();
		if (!require(state, h.written_as_expected(n), "slice header"))
			break;
	}
	state.counters["bytes"] = double(h.size);
	zercam::bench::compare_to(state, baseline);
}

void BM_CopyAvcHeader(benchmark::State &state)
{
	copy(state, 0);
}
BENCHMARK(BM_CopyAvcHeader);

void BM_WriteAvcPHeader(benchmark::State &state)
{
	write(state, 0, "BM_CopyAvcHeader");
}
BENCHMARK(BM_WriteAvcPHeader);

void BM_CopyHevcHeader(benchmark::State &state)
{
	copy(state, 1);
}
BENCHMARK(BM_CopyHevcHeader);

void BM_WriteHevcPHeader(benchmark::State &state)
{
	write(state, 1, "BM_CopyHevcHeader");
}
BENCHMARK(BM_WriteHevcPHeader);

} // namespace

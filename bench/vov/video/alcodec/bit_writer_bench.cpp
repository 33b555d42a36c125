// The bit writer as a slice header uses it: a mix of flags, fixed fields and Exp-Golomb codes,
// twenty per header. The baseline copies the header's finished bytes with memcpy, the least work
// that puts the same bytes into a buffer; the summary's ratio over 20 gives the cost per field.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "bench/support/baseline.h"
#include "src/vov/video/alcodec/lib_bitstream/bit_stream_lite.h"
#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding.h"

namespace {

using zercam::bench::require;

constexpr int kFields = 20;

// first_mb_in_slice, slice_type, pps_id, frame_num, idr_pic_id, poc lsb, ..., slice_qp_delta,
// deblocking fields, the slice-data alignment.
int write_header(uint8_t *buf, int32_t size, uint32_t frame_num)
{
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, buf, size);
	AL_BitStreamLite_PutUE(&bs, 0);
	AL_BitStreamLite_PutUE(&bs, 5);
	AL_BitStreamLite_PutUE(&bs, 0);
	AL_BitStreamLite_PutU(&bs, 8, frame_num & 0xFF);
	AL_BitStreamLite_PutU(&bs, 10, (2 * frame_num) & 0x3FF);
	AL_BitStreamLite_PutBit(&bs, 1);
	AL_BitStreamLite_PutBit(&bs, 0);
	AL_BitStreamLite_PutUE(&bs, 2);
	AL_BitStreamLite_PutBit(&bs, 0);
	AL_BitStreamLite_PutBit(&bs, 1);
	AL_BitStreamLite_PutUE(&bs, 1);
	AL_BitStreamLite_PutU(&bs, 2, 3);
	AL_BitStreamLite_PutSE(&bs, -4);
	AL_BitStreamLite_PutUE(&bs, 0);
	AL_BitStreamLite_PutSE(&bs, 2);
	AL_BitStreamLite_PutSE(&bs, -2);
	AL_BitStreamLite_PutU(&bs, 16, 0xBEEF);
	AL_BitStreamLite_PutUE(&bs, 1000);
	AL_BitStreamLite_PutBit(&bs, 1);
	AL_BitStreamLite_AlignWithBits(&bs, 1);
	return bs.isOverflow ? -1 : AL_BitStreamLite_GetBitsCount(&bs) / 8;
}

struct Header {
	Header() { bytes = write_header(data.data(), int32_t(data.size()), 7); }
	std::array<uint8_t, 64> data{};
	int bytes;
};

void BM_CopyHeaderBytes(benchmark::State &state)
{
	Header header;
	std::array<uint8_t, 64> out{};
	for (auto _ : state) {
		benchmark::DoNotOptimize(header.data.data());
		std::memcpy(out.data(), header.data.data(), size_t(header.bytes));
		benchmark::ClobberMemory();
		if (!require(state, out[2] == header.data[2], "memcpy"))
			break;
	}
	state.counters["fields"] = kFields;
}
BENCHMARK(BM_CopyHeaderBytes);

void BM_WriteHeaderFields(benchmark::State &state)
{
	Header header;
	std::array<uint8_t, 64> out{};
	uint32_t frame_num = 7;
	for (auto _ : state) {
		benchmark::DoNotOptimize(frame_num);
		int bytes = write_header(out.data(), int32_t(out.size()), frame_num);
		benchmark::ClobberMemory();
		if (!require(state,
		             bytes == header.bytes && std::memcmp(out.data(), header.data.data(),
		                                                  size_t(bytes)) == 0,
		             "header bytes"))
			break;
	}
	state.counters["fields"] = kFields;
	zercam::bench::compare_to(state, "BM_CopyHeaderBytes");
}
BENCHMARK(BM_WriteHeaderFields);

} // namespace

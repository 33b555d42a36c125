// The sections of one picture part as the interrupt thread writes them at the end of a picture:
// an HEVC and an AVC IDR part with every unit the settings can ask for (delimiter, parameter
// sets, active parameter sets, SEI with all five messages, 100 bytes of filler), and a P part
// (picture-timing SEI). Each timed call's result and section count are checked. Baseline: memcpy
// of the bytes the part writes, from a copy of them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/baseline.h"
#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_encode/avc_enc_utils.h"
#include "src/vov/video/alcodec/lib_encode/hevc_enc_utils.h"
#include "src/vov/video/alcodec/lib_encode/sections.h"

namespace {

using zercam::bench::require;

// Measures how long GenerateNal takes to write the sections of a finished picture, next to a
// memcpy of as many bytes. Part builds everything the call needs once, outside the timed loop, and
// runs it a first time to learn the section count and byte total. The sections loop then repeats
// that call on the same buffer, while the copy loop builds its own Part just to get the length.
// Each BM_ function picks codec and picture kind, and each compared row names its copy row.
constexpr uint32_t kBufferSize = 64 * 1024;
constexpr uint32_t kSlicesStart = AL_DEFAULT_HEADER_AREA + AL_PREFIX_SEI_ROOM;
constexpr int32_t kSliceBytes = 20000;

// The selection holds the addresses of this object's own vps, sps, pps and sei, so a Part has to
// stay where it was built; a copy would still point into the first one.
struct Part {
	Part(int codec, bool idr) : data(kBufferSize, 0x5A)
	{
		TEncSettings s;
		AL_Settings_SetDefaults(&s);
		s.tChParam[0].eProfile = codec ? AL_PROFILE_HEVC_MAIN : AL_PROFILE_AVC_HIGH;
		AL_Settings_SetDefaultParam(&s);
		const TEncChanParam *ch = &s.tChParam[0];
		if (codec) {
			AL_HEVC_GenerateVPS(&vps, ch, 1);
			AL_HEVC_GenerateSPS(&sps.HevcSPS, &s, ch, 1, 0, 0);
			AL_HEVC_GeneratePPS(&pps.HevcPPS, &s, ch, 1, 0);
			types = HEVC_GetNalTypeSet();
			ops = AL_GetHevcRbspWriter();
		} else {
			// AVC has no VPS, so vps stays zeroed here although the selection still points to it.
			// The PPS call takes the SPS, which must therefore be generated first.
			AL_AVC_GenerateSPS(&sps.AvcSPS, &s, 1, 1 << 20);
			AL_AVC_GeneratePPS(&pps.AvcPPS, &s, 1, &sps.AvcSPS);
			types = AVC_GetNalTypeSet();
			ops = AL_GetAvcRbspWriter();
		}
		sei.uInitialCpbRemovalDelay = 90000;
		sei.uCpbRemovalDelay = 8;
		sei.tHDRSEIs.bHasMDCV = 1;
		// The mastering display SEI counts luminance in units of 0.0001 cd/m2, so 10000000 is 1000
		// cd/m2 and 50 is 0.005.
		sei.tHDRSEIs.tMDCV.max_display_mastering_luminance = 10000000;
		sei.tHDRSEIs.tMDCV.min_display_mastering_luminance = 50;
		sei.tHDRSEIs.bHasCLL = 1;
		sei.tHDRSEIs.tCLL = {1000, 400};
		sel = {&vps, &sps, &pps,       uint8_t(idr),          AL_FILLER_ENC,
		       0,    &sei, AL_SEI_ALL, AL_DEFAULT_HEADER_AREA};
		status.ePicType = idr ? 2 : 1;
		status.bIsIDR = idr;
		status.bIsFirstSlice = 1;
		status.bIsLastSlice = 1;
		status.iFiller = idr ? 100 : 0;
		// Two slices back to back, 40000 bytes from kSlicesStart on. Together they must end below
		// the table of parts stored at the buffer's tail.
		TStreamPart parts[] = {{int32_t(kSlicesStart), kSliceBytes, 1, 0},
		                       {int32_t(kSlicesStart) + kSliceBytes, kSliceBytes, 1, 0}};
		status.iNumParts = 2;
		status.uStreamPartOffset = kBufferSize - sizeof parts;
		std::memcpy(&data[status.uStreamPartOffset], parts, sizeof parts);
		stream = AL_Buffer_WrapData(data.data(), kBufferSize, 0, nullptr, nullptr);
		meta = AL_StreamMetaData_Create(404);
		AL_Buffer_AddMetaData(stream, reinterpret_cast<TMetaData *>(meta));
		// Must follow all the setup above, since the count and lengths read next come from this
		// call.
		generate();
		expected_sections = meta->uNumSection;
		// What the part wrote: its header units and its filler.
		for (uint16_t i = 0; i < meta->uNumSection; i++)
			if (meta->pSections[i].iSliceType == -1)
				written += meta->pSections[i].uLength;
		copy_src.assign(written, 0xA5);
		copy_dst.assign(written, 0);
	}
	// The body runs before the members are destroyed, so data still exists while the stream made
	// over it goes.
	~Part() { AL_Buffer_Destroy(stream); }
	uint32_t generate()
	{
		// Starting from cleared sections makes the count afterwards that of one part, comparable
		// with expected_sections.
		AL_StreamMetaData_ClearAllSections(meta);
		return GenerateNal(ops, &types, &sel, stream, &status, 0, 2, 0);
	}

	std::vector<uint8_t> data;
	THevcVps vps{};
	AL_TSps sps{};
	AL_TPps pps{};
	TSeiData sei{};
	TNalSelection sel{};
	TEncPicStatus status{};
	TNalTypeSet types;
	const TRbspEncodingOps *ops;
	TBuffer *stream;
	TStreamMetaData *meta;
	uint16_t expected_sections = 0;
	size_t written = 0;
	std::vector<uint8_t> copy_src;
	std::vector<uint8_t> copy_dst;
};

void copy(benchmark::State &state, int codec, bool idr)
{
	Part part(codec, idr);
	for (auto _ : state) {
		benchmark::DoNotOptimize(part.copy_src.data());
		std::memcpy(part.copy_dst.data(), part.copy_src.data(), part.written);
		benchmark::ClobberMemory();
		// The destination starts as zeros, so 0xA5 in its last byte shows the copy reached the
		// end.
		if (!require(state, part.copy_dst.back() == 0xA5, "memcpy"))
			break;
	}
	state.counters["bytes"] = double(part.written);
}

void sections(benchmark::State &state, int codec, bool idr, const char *baseline)
{
	Part part(codec, idr);
	for (auto _ : state) {
		uint32_t err = part.generate();
		benchmark::ClobberMemory();
		if (!require(state, err == 0 && part.meta->uNumSection == part.expected_sections,
		             "sections"))
			break;
	}
	state.counters["bytes"] = double(part.written);
	state.counters["sections"] = part.expected_sections;
	zercam::bench::compare_to(state, baseline);
}

void BM_CopyHevcIdrUnits(benchmark::State &state)
{
	copy(state, 1, true);
}
BENCHMARK(BM_CopyHevcIdrUnits);

void BM_HevcIdrPart(benchmark::State &state)
{
	// The text must match the name of the copy benchmark for the same codec and picture kind.
	sections(state, 1, true, "BM_CopyHevcIdrUnits");
}
BENCHMARK(BM_HevcIdrPart);

void BM_CopyHevcPUnits(benchmark::State &state)
{
	copy(state, 1, false);
}
BENCHMARK(BM_CopyHevcPUnits);

void BM_HevcPPart(benchmark::State &state)
{
	sections(state, 1, false, "BM_CopyHevcPUnits");
}
BENCHMARK(BM_HevcPPart);

void BM_CopyAvcIdrUnits(benchmark::State &state)
{
	copy(state, 0, true);
}
BENCHMARK(BM_CopyAvcIdrUnits);

void BM_AvcIdrPart(benchmark::State &state)
{
	sections(state, 0, true, "BM_CopyAvcIdrUnits");
}
BENCHMARK(BM_AvcIdrPart);

void BM_CopyAvcPUnits(benchmark::State &state)
{
	copy(state, 0, false);
}
BENCHMARK(BM_CopyAvcPUnits);

void BM_AvcPPart(benchmark::State &state)
{
	sections(state, 0, false, "BM_CopyAvcPUnits");
}
BENCHMARK(BM_AvcPPart);

} // namespace

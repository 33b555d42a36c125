// The simulated encoder's mosaic core on HEVC and AVC command blocks of any content, their
// addresses inside a small bus window: whatever the block says, the core writes only the block's
// status, the slice's stream window and the rec planes of the picture the block describes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/sim/zvpu/mosaic_core.h"
#include "platform/sim/zvpu/sample_plane.h"
#include "platform/zvpu_status.h"

namespace {

using plat::sim::SamplePlane;

constexpr uint64_t kBase = 0x10000000;
constexpr uint64_t kWindow = 4ull << 20;
constexpr uint64_t kBlock = plat::zvpu::kEntryBytes;
constexpr uint8_t kCanary = 0xA5;
constexpr int kAddressWords[] = {32, 33, 36, 37, 39, 40, 41, 42, 43, 48};

struct Range {
	uint64_t first;
	uint64_t end;
};

plat::sim::PhysBus &bus()
{
	static plat::sim::PhysBus instance({kBase, kWindow});
	return instance;
}

// What the core may write for BLOCK; an extent it refuses to map is a superset, so no harm.
std::vector<Range> writable(const uint32_t *block)
{
	plat::sim::SliceWords slice = plat::sim::read_slice_words(block);
	std::vector<Range> ranges = {{kBase, kBase + kBlock}};
	uint64_t stream = uint64_t(slice.stream_base) + slice.stream_offset;
	if (slice.stream_room > 0)
		ranges.push_back({stream, stream + uint64_t(slice.stream_room)});
	uint64_t lcu = uint64_t(1) << slice.log2_lcu;
	uint64_t width = slice.lcu_columns() * lcu;
	uint64_t height = (uint64_t(slice.height8) * 8 + lcu - 1) / lcu * lcu;
	ranges.push_back(
	        {slice.rec_luma,
	         slice.rec_luma + SamplePlane::extent(true, slice.rec_pitch, width, height)});
	ranges.push_back(
	        {slice.rec_chroma,
	         slice.rec_chroma + SamplePlane::extent(true, slice.rec_pitch, width, height / 2)});
	return ranges;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	static std::string path =
	        (std::filesystem::temp_directory_path() / "zercam-mosaic-fuzz-physmem").string();
	setenv("ZERCAM_PHYSMEM", path.c_str(), 1);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	uint8_t *memory = bus().at(kBase, kWindow);
	if (!memory)
		std::abort();
	std::memset(memory, kCanary, kWindow);
	uint32_t block[kBlock / 4] = {};
	std::memcpy(block, data, size < sizeof(block) ? size : sizeof(block));
	// An HEVC (CTBs of 16 to 64, coding blocks from 8, transform blocks from 4 to 8-32; I, P or
	// B) or an AVC (CAVLC or CABAC; I or P) 4:2:0 slice the mosaic codes, the list's only one.
	bool hevc = block[0] >> 28 & 1;
	uint32_t lcu = hevc ? (block[0] >> 24 & 3) % 3 : 0;
	uint32_t max_tu = (block[0] >> 10 & 3) | 1;
	block[0] = (block[0] & ~(0xBu << 28 | 7u << 24 | 7u << 20 | 15u << 8)) |
	           plat::zvpu::kLastSliceBit | uint32_t(hevc) << 28 | lcu << 24 | 7u << 20 |
	           max_tu << 10;
	block[2] = (block[2] & ~(3u << 20)) | 1u << 20;
	block[3] &= ~(1u << 31 | 3u << 26);
	const uint32_t type = block[3] >> 28 & 3;
	if (type == 3 || (type == 0 && !hevc))
		block[3] = (block[3] & ~(3u << 28)) | 2u << 28;
	block[25] &= ~0xFFFFu;
	for (int word : kAddressWords)
		block[word] = uint32_t(kBase + kBlock + block[word] % (kWindow - kBlock));
	std::memcpy(memory, block, sizeof(block));

	plat::sim::PatternCore pattern(bus(), {});
	plat::sim::MosaicCore core(bus(), pattern, {});
	plat::sim::ZvpuJob job;
	plat::sim::ZvpuJobResult result =
	        plat::sim::run_list(bus(), uint32_t(kBase), {},
	                            [&](const plat::sim::SliceWords &slice, int index,
	                                plat::sim::ZvpuJobResult &partial) {
		                            return core.code_slice(job, slice, index, partial);
	                            });
	for (const std::string &violation : result.violations)
		if (violation.find("mosaic core codes") != std::string::npos)
			std::abort();

	std::vector<Range> ranges = writable(block);
	for (uint64_t at = 0; at < kWindow; at++) {
		if (memory[at] == kCanary)
			continue;
		bool allowed = false;
		for (const Range &range : ranges)
			allowed |= kBase + at >= range.first && kBase + at < range.end;
		if (!allowed)
			__builtin_trap();
	}
	return 0;
}

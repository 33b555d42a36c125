// The simulated encoder's JPEG core on command registers and EP1 tables of any content, their
// addresses inside a small bus window: whatever they say, the core writes only its stream window
// (word 7 + word 9, word 10 bytes) and counts no more than that. Input: the 11 registers, little
// endian, then the EP1 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/sim/zvpu/jpeg_core.h"

namespace {

constexpr uint64_t kBase = 0x10000000;
constexpr uint64_t kWindow = 1ull << 20;
constexpr uint64_t kEp1Bytes = 2048;
constexpr uint8_t kCanary = 0xA5;
// Pictures up to 128x128 keep a run short.
constexpr uint32_t kMaxSide = 128;

plat::sim::PhysBus &bus()
{
	static plat::sim::PhysBus instance({kBase, kWindow});
	return instance;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	static std::string path =
	        (std::filesystem::temp_directory_path() / "zercam-jpeg-fuzz-physmem").string();
	setenv("ZERCAM_PHYSMEM", path.c_str(), 1);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	uint8_t *memory = bus().at(kBase, kWindow);
	if (!memory)
		std::abort();
	std::memset(memory, kCanary, kWindow);
	plat::sim::ZvpuJob job;
	job.jpeg = true;
	auto &words = job.jpeg_words;
	size_t word_bytes = sizeof(words);
	std::memcpy(words.data(), data, size < word_bytes ? size : word_bytes);
	words[1] = (words[1] >> 16) % kMaxSide << 16 | (words[1] & 0xFFFF) % kMaxSide;
	words[3] %= 1024;
	for (int word : {4, 5, 6, 7})
		words[size_t(word)] = uint32_t(kBase + words[size_t(word)] % kWindow);
	for (int word : {8, 9, 10})
		words[size_t(word)] %= 1u << 18;
	// The EP1 tables lie where word 6 points, when they fit in the window.
	uint64_t ep1 = words[6] - kBase;
	if (size > word_bytes && ep1 + kEp1Bytes <= kWindow)
		std::memcpy(memory + ep1, data + word_bytes,
		            size - word_bytes < kEp1Bytes ? size - word_bytes : kEp1Bytes);
	std::vector<uint8_t> before(memory, memory + kWindow);

	plat::sim::PatternCore pattern(bus(), {});
	plat::sim::JpegCore core(bus(), pattern);
	plat::sim::ZvpuJobResult result;
	core.code(job, result);

	uint64_t start = uint64_t(words[7]) + words[9] - kBase;
	if (result.jpeg_bytes > words[10])
		__builtin_trap();
	for (uint64_t at = 0; at < kWindow; at++)
		if (memory[at] != before[at] && (at < start || at >= start + words[10]))
			__builtin_trap();
	return 0;
}

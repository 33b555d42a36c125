// One job of a simulated encoder core: the command list (or, for the JPEG core, the command
// registers) it was started on, and what running it wrote. The list walk is shared by the cores;
// what each slice writes is the core's own (zero-work: nothing; pattern: see pattern_core.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/zvpu/phys_bus.h"
#include "platform/sim/zvpu/slice_words.h"

namespace plat::sim {

inline constexpr int kJpegCommandWords = 11;

// The two steps of a two-step AVC picture: start 2 runs the first (and the only step of every other
// picture), start 8 the second, from the started block of the list to its last.
enum class ZvpuStep { first, second };

struct ZvpuJob {
	int core = 0;
	bool jpeg = false;
	ZvpuStep step = ZvpuStep::first;
	uint32_t list = 0;
	uint64_t generation = 0;
	// The device's starts counted from 1: what a pattern core's tags and rec name.
	uint32_t number = 0;
	// The JPEG core's command registers at the start.
	std::array<uint32_t, kJpegCommandWords> jpeg_words{};
};

// What a test forces into the status of the next job, whatever the core wrote.
struct ZvpuStatusOverride {
	// The byte count of every slice's stream-size words.
	std::optional<uint32_t> bytes{};
	// Bits set in those words (31: overflow, 30: nearly full).
	uint32_t bits = 0;
	// The JPEG core's byte count.
	std::optional<uint32_t> jpeg_bytes{};
	// The activity sum of every slice.
	uint32_t activity = 0;
};

// Inter coding units (HEVC) or macroblocks (AVC) by the references they predict from: A only
// (L0 in B slices), B only (L1) and both.
struct InterPredictions {
	uint64_t a = 0;
	uint64_t b = 0;
	uint64_t both = 0;

	InterPredictions &operator+=(const InterPredictions &other)
	{
		a += other.a;
		b += other.b;
		both += other.both;
		return *this;
	}
};

struct ZvpuJobResult {
	int slices = 0;
	uint64_t bytes = 0;
	// 32x32 blocks of the picture, which set a paced job's length.
	uint64_t blocks = 0;
	// Every slice names a stream buffer (word 48, in the second step word 60) other than the
	// one before it.
	bool buffer_per_slice = true;
	// The JPEG core's status.
	uint32_t jpeg_bytes = 0;
	bool jpeg_full = false;
	std::vector<std::string> violations;
	// The parameters the first slice's words imply (implied_params.h), when the core codes.
	std::string implied;
	// The mosaic coder's inter coding units or macroblocks over the job's slices.
	InterPredictions predictions;
};

// The statistics a slice reports in its status words (zvpu_status.h), and its inter coding units
// or macroblocks by reference, which no status word holds.
struct SliceStatistics {
	uint32_t lcu_intra = 0;
	uint32_t lcu_inter = 0;
	uint32_t lcu_skip = 0;
	uint64_t coefficients = 0;
	// Luma over the visible picture: the reconstruction, and the prediction, against the
	// source.
	uint64_t sse = 0;
	uint64_t sad = 0;
	InterPredictions predictions;

	SliceStatistics &operator+=(const SliceStatistics &other)
	{
		lcu_intra += other.lcu_intra;
		lcu_inter += other.lcu_inter;
		lcu_skip += other.lcu_skip;
		coefficients += other.coefficients;
		sse += other.sse;
		sad += other.sad;
		predictions += other.predictions;
		return *this;
	}
};

// What a slice wrote from its stream offset on, whether it ran out of room, and what it reports.
struct SliceOutput {
	uint64_t bytes = 0;
	bool overflow = false;
	SliceStatistics statistics{};
};

using SliceCoder =
        std::function<SliceOutput(const SliceWords &slice, int index, ZvpuJobResult &result)>;

// Lists longer than this are taken as a missing last-slice bit.
inline constexpr int kMaxListEntries = 200;

// Walks the list at LIST, codes each entry with CODE and writes its status words: in the first
// step all of them, in the second only its stream's (0x1E4, 0x1E8).
ZvpuJobResult run_list(PhysBus &bus, uint32_t list, const ZvpuStatusOverride &forced,
                       const SliceCoder &code, ZvpuStep step = ZvpuStep::first);

std::string bus_error(uint64_t address);

} // namespace plat::sim

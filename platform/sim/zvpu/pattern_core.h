// The pattern core: a stand-in encoder that writes recognisable bytes where the real one writes
// its stream, so the scheduler's stream parts, buffers and errors can be checked without decoding.
// Each slice writes a set number of bytes led by a tag (pattern_tag.h) into its window of the
// stream, escaped as slice data is, fills its rows of the reconstruction with the job's byte and,
// when asked, records the sizes of its stream pieces (a slice cut by size in pieces of at most that
// many bytes). Two-step AVC (AVC on two or more cores) writes no stream in its first step: each
// core fills the rec of its own LCU rows of the slice and leaves the slice's source CRC in its
// hand-over slot, and the second step writes the tagged slice once every core's slot holds it. Its
// statistics follow from that: every LCU of the slice intra in an I slice and inter otherwise, one
// coefficient per stream byte, and the error of the source against the job's byte, which is both
// the prediction and the reconstruction. The JPEG core writes FF D8, a tag, FF D9.
#pragma once

#include <cstdint>

#include "platform/sim/zvpu/core_job.h"
#include "platform/sim/zvpu/pattern_tag.h"

namespace plat::sim {

struct ZvpuPattern {
	enum class Length {
		// BYTES before escaping, the tag included.
		fixed,
		// PERCENT of the slice's usable room (its room less 64 bytes).
		share,
		// Drawn from SEED, the job and the slice, between the tag and the usable room.
		random,
	};
	Length length = Length::fixed;
	uint64_t bytes = 64;
	uint32_t percent = 50;
	uint32_t seed = 1;
};

class PatternCore {
public:
	PatternCore(PhysBus &bus, const ZvpuPattern &pattern) : bus_(bus), pattern_(pattern) {}

	SliceOutput code_slice(const ZvpuJob &job, const SliceWords &slice, int index,
	                       ZvpuJobResult &result);
	void code_jpeg(const ZvpuJob &job, ZvpuJobResult &result);

private:
	uint64_t slice_length(const ZvpuJob &job, int index, uint64_t usable) const;
	SliceOutput write_tagged(const ZvpuJob &job, const SliceWords &slice, int index,
	                         const PatternTag &tag);
	uint32_t picture_crc(const SliceWords &slice, ZvpuJobResult &result);
	SliceStatistics code_own_rows(const ZvpuJob &job, const SliceWords &slice,
	                              ZvpuJobResult &result);
	void hand_over(const ZvpuJob &job, const SliceWords &slice, int index,
	               ZvpuJobResult &result);
	SliceOutput code_second_step(const ZvpuJob &job, const SliceWords &slice, int index,
	                             ZvpuJobResult &result);
	uint32_t source_crc(uint32_t luma, uint32_t chroma, uint64_t pitch, uint64_t width,
	                    uint64_t rows, uint64_t chroma_rows, ZvpuJobResult &result);
	void fill_rec(const ZvpuJob &job, const SliceWords &slice, ZvpuJobResult &result);
	SliceStatistics statistics(const ZvpuJob &job, const SliceWords &slice, uint64_t bytes,
	                           ZvpuJobResult &result);
	void write_piece_sizes(const SliceWords &slice, uint64_t bytes, ZvpuJobResult &result);

	PhysBus &bus_;
	const ZvpuPattern pattern_;
};

} // namespace plat::sim

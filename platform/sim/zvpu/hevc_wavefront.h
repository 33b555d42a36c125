// HEVC wavefront rows (entropy_coding_sync): every CTU row of a slice but its first takes its
// contexts from after the second CTU of the row above, which a decoder has parsed by then, and
// every row but the last ends its own substream, so that each row can be started at its entry
// point. The core reports each row's bytes, as the slice header's entry points count them, in
// its stream-size words.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sim/zvpu/core_job.h"
#include "platform/sim/zvpu/hevc_contexts.h"

namespace plat::sim {

class WavefrontContexts {
public:
	explicit WavefrontContexts(const HevcContexts &initial)
	        : initial_(initial), stored_(initial)
	{}

	// Called after each CTU: the second of a row keeps its contexts for the row below.
	void after_ctu(uint64_t column, const HevcContexts &contexts);
	// A row's first contexts. A picture one CTU wide has no CTU above right, so its rows
	// start as the slice does.
	const HevcContexts &row_start(uint64_t columns) const;

private:
	const HevcContexts initial_;
	HevcContexts stored_;
};

// The escaped bytes of each substream of RBSP, the substreams ending at the RBSP offsets
// ROW_ENDS and the last at its end. Each substream ends on a non-zero byte, so escaping one
// never depends on the one before.
std::vector<uint64_t> substream_bytes(const std::vector<uint8_t> &rbsp,
                                      const std::vector<uint64_t> &row_ends);

// The row sizes made to cover exactly the BYTES the core reports: a cut slice loses its last
// rows' bytes, and padding after the slice counts to its last row.
void fit_row_sizes(std::vector<uint64_t> &sizes, uint64_t bytes);

// The slice's rows the core codes: from its first, NumCore rows apart.
std::vector<uint64_t> core_rows(const SliceWords &slice);

// Writes one stream-size word per row of SIZES at word 47 (bytes in bits 0-15, the first
// column in 16-23, the row in 24-31), the rows being the core's.
void write_row_sizes(PhysBus &bus, const SliceWords &slice, const std::vector<uint64_t> &sizes,
                     ZvpuJobResult &result);

} // namespace plat::sim

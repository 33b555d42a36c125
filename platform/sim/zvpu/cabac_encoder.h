// The device's binary arithmetic coder: the context-adaptive engine both standards share, with
// its probability states, bypass bins and the terminating bin that ends a slice's code. The
// codec-specific parts (which contexts exist, their initial values, the binarisations) live with
// each codec's coder.
#pragma once

#include <cstdint>

#include "platform/sim/zvpu/escaped_stream.h"

namespace plat::sim {

// A context's probability state (0-62 as adapted; 63 only for the terminating bin) and its most
// probable bin.
struct CabacContext {
	uint8_t state = 0;
	uint8_t mps = 0;
};

// The context that slope M and offset N give at the slice's QP.
CabacContext cabac_context(int m, int n, int qp);

class CabacEncoder {
public:
	explicit CabacEncoder(BitPacker &bits) : bits_(bits) {}

	void decision(CabacContext &context, bool bin);
	void bypass(bool bin);
	// The low COUNT bits of VALUE as bypass bins, most significant first.
	void bypass_bits(uint32_t value, int count);
	// A terminating bin. A set bin ends the arithmetic code with everything but its final 1
	// bit: that bit is the stop bit of the slice data, which BitPacker::finish writes.
	void terminate(bool bin);
	// Ends a substream inside the slice data: a set terminating bin, the alignment, and a fresh
	// engine for the next substream, which a decoder starts on at its entry point.
	void end_substream();

private:
	void renormalise();
	void put_bit(uint32_t bit);

	static constexpr uint32_t kInitialRange = 510;

	BitPacker &bits_;
	uint32_t low_ = 0;
	uint32_t range_ = kInitialRange;
	uint64_t outstanding_ = 0;
	bool first_bit_ = true;
};

} // namespace plat::sim

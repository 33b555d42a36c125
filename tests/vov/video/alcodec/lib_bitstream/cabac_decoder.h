// A CABAC decoder from H.264 9.3.1.2 and 9.3.3.2 (H.265 9.3.2.5 and 9.3.4.3 are the same
// engine), with context states initialised from the standards' (m, n) values, to parse what the
// encoder wrote.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "src/vov/video/alcodec/lib_bitstream/cabac_tables.h"
#include "tests/vov/video/alcodec/support/bit_reader.h"

namespace alcodec_test {

struct CabacContext {
	uint8_t state;
	uint8_t mps;
};

// H.264 9.3.1.1: preCtxState = Clip3(1, 126, ((m * Clip3(0, 51, SliceQPY)) >> 4) + n).
inline CabacContext context_from_mn(int m, int n, int qp)
{
	int pre = std::clamp(((m * std::clamp(qp, 0, 51)) >> 4) + n, 1, 126);
	if (pre <= 63)
		return {uint8_t(63 - pre), 0};
	return {uint8_t(pre - 64), 1};
}

// H.265 9.3.2.2: m and n from an initValue.
inline CabacContext context_from_init_value(int init_value, int qp)
{
	int slope_idx = init_value >> 4, offset_idx = init_value & 15;
	return context_from_mn(slope_idx * 5 - 45, (offset_idx << 3) - 16, qp);
}

class CabacDecoder {
public:
	explicit CabacDecoder(std::span<const uint8_t> bytes) : reader_(bytes)
	{
		range_ = 510;
		offset_ = reader_.read_bits(9);
	}

	int decision(CabacContext &ctx)
	{
		uint32_t lps = alcodec::cabac::kRangeTabLPS[ctx.state][(range_ >> 6) & 3];
		range_ -= lps;
		int bin;
		if (offset_ >= range_) {
			bin = 1 - ctx.mps;
			offset_ -= range_;
			range_ = lps;
			if (ctx.state == 0)
				ctx.mps = uint8_t(1 - ctx.mps);
			ctx.state = alcodec::cabac::kTransIdxLPS[ctx.state];
		} else {
			bin = ctx.mps;
			ctx.state = uint8_t(std::min(ctx.state + 1, 62));
		}
		renorm();
		return bin;
	}

	// A terminating 1 ends the parsing: the last bit read is then the stop bit (or
	// alignment_bit_equal_to_one).
	int terminate()
	{
		range_ -= 2;
		if (offset_ >= range_)
			return 1;
		renorm();
		return 0;
	}

	BitReader &reader() { return reader_; }

private:
	void renorm()
	{
		while (range_ < 256) {
			range_ <<= 1;
			offset_ = offset_ << 1 | reader_.read_bits(1);
		}
	}

	BitReader reader_;
	uint32_t range_;
	uint32_t offset_;
};

} // namespace alcodec_test

// The tables of the CABAC engine, H.264 Tables 9-44 and 9-45 (H.265 Tables 9-52 and 9-53).
#pragma once

#include <cstdint>

namespace alcodec::cabac {

extern const uint8_t kRangeTabLPS[64][4];
extern const uint8_t kTransIdxLPS[64];

inline uint8_t trans_idx_mps(uint8_t pStateIdx)
{
	return pStateIdx < 62 ? uint8_t(pStateIdx + 1) : pStateIdx;
}

} // namespace alcodec::cabac

// What both slice-header writers read of the channel's parameter-set bits.
#pragma once

#include <cstdint>

#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"

namespace alcodec::slice_hdr {

constexpr uint32_t kPpsListsModification = 1u << 0;
constexpr uint32_t kPpsCabacInitPresent = 1u << 1;
constexpr uint32_t kPpsAvcDeblockingControl = 1u << 2;
// AVC: the deblocking filter crosses slice boundaries (idc 0 rather than 2).
constexpr uint32_t kPpsAvcFilterAcrossSlices = 1u << 3;
constexpr uint32_t kPpsDependentSlices = 1u << 3;
constexpr uint32_t kPpsDeblockingOverride = 1u << 12;
constexpr uint32_t kPpsDeblockingDisabled = 1u << 13;
constexpr uint32_t kSpsLongTerm = 0x3Fu << 14;
constexpr uint32_t kSpsTmvp = 1u << 20;
constexpr uint32_t kToolWpp = 1u << 0;
constexpr uint32_t kToolTiles = 1u << 1;
constexpr uint32_t kToolLfAcrossSlices = 1u << 3;
constexpr uint32_t kGopPyramidal = 1u << 2;

// SliceType.
constexpr uint32_t kSliceB = 0;
constexpr uint32_t kSliceP = 1;
constexpr uint32_t kSliceI = 2;

inline int poc_lsb_bits(const TSliceHdrChan *pCtx)
{
	return int(pCtx->uSpsParam & 0xF) + 1;
}

inline int frame_num_bits(const TSliceHdrChan *pCtx)
{
	return int((pCtx->uSpsParam >> 4) & 0xF);
}

inline int sps_rps_count(const TSliceHdrChan *pCtx)
{
	return int((pCtx->uSpsParam >> 8) & 0x3F);
}

// The PPS's num_ref_idx_lX_default_active_minus1: R - 1 of the channel's R, with 0 kept.
inline uint8_t default_active_minus1(const TSliceHdrChan *pCtx, int list)
{
	uint32_t r = (pCtx->uPpsParam >> (4 + 4 * list)) & 0xF;
	return uint8_t(r ? r - 1 : 0);
}

// num_ref_idx_active_override_flag: a list's size differs from the PPS's (L1 counts for B only).
inline bool active_override(const TSliceHdrChan *pCtx, const TSliceParam *pSP)
{
	return pSP->NumRefIdxL0Minus1 != default_active_minus1(pCtx, 0) ||
	       (pSP->SliceType == kSliceB &&
	        pSP->NumRefIdxL1Minus1 != default_active_minus1(pCtx, 1));
}

// The last TAIL of the header's BITS bits, right-aligned.
inline uint32_t tail_bits(const uint8_t *pHdr, int bits, int tail)
{
	uint32_t value = 0;
	for (int i = bits - tail; i < bits; ++i)
		value = value << 1 | ((pHdr[i / 8] >> (7 - i % 8)) & 1u);
	return value;
}

} // namespace alcodec::slice_hdr

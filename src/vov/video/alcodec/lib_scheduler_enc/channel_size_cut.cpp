#include "src/vov/video/alcodec/lib_scheduler_enc/channel_size_cut.h"

#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_slices.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_budget.h"

namespace {

constexpr uint32_t kOptWpp = 1u << 0;
constexpr uint32_t kCountMask = 0xFFFF;
// A core's area holds a word per LCU of its share of the slice and 32 more.
constexpr uint64_t kExtraEntries = 32;

int lcus(uint32_t pixels, uint32_t log2)
{
	return int((pixels + (1u << log2) - 1) >> log2);
}

uint32_t table_offset(const TChannelCtx *ctx, int k, int core)
{
	const TEncChanParam &p = ctx->tChanParam;
	return AL_GetStreamSizeTableOffset(
	        lcus(p.uEncWidth, p.uMaxCuSize), lcus(p.uEncHeight, p.uMaxCuSize), p.uNumSlices,
	        p.uNumCore, p.uSliceSize != 0, p.eEncTools & kOptWpp, core, k);
}

} // namespace

namespace alcodec {

uint32_t size_table_word(const TChannelCtx *pCtx, const TFrameRequest *pReq, int iSlice, int iCore)
{
	const TEncChanParam &p = pCtx->tChanParam;
	if (!p.uSliceSize && !(p.eEncTools & kOptWpp))
		return 0;
	return pReq->uSizeTablePhys + table_offset(pCtx, iSlice, iCore);
}

void add_size_cut_parts(const TChannelCtx *pCtx, TFrameRequest *pReq, int iSlice, int iCore,
                        int64_t iOffset, int32_t iHdr, uint32_t uBytes, int32_t iNalType,
                        int32_t iSliceType)
{
	const TEncChanParam &p = pCtx->tChanParam;
	const uint8_t *table = pReq->pSizeTable + table_offset(pCtx, iSlice, iCore);
	uint64_t rows = pCtx->uSliceRows[iSlice];
	uint64_t cap = uint64_t(lcus(p.uEncWidth, p.uMaxCuSize)) * rows /
	                       std::max<uint64_t>(p.uNumCore, 1) +
	               kExtraEntries;
	TEncPicStatus &st = pReq->tStatus;
	int64_t start = iOffset - iHdr;
	int64_t end = iOffset + uBytes;
	// The entries are read until they cover the core's bytes or one is 0; bytes they leave out
	// still form a part, so that no byte the core wrote is lost.
	for (uint64_t i = 0; start < end; i++) {
		uint32_t entry = 0;
		if (i < cap)
			std::memcpy(&entry, table + 4 * i, sizeof(entry));
		int64_t count = entry & kCountMask;
		int64_t next = count ? std::min(start + count + (i == 0 ? iHdr : 0), end) : end;
		if (st.iNumParts >= AL_MAX_STREAM_PARTS) {
			set_error(st, kErrTooManySlices);
			return;
		}
		add_part(pReq, start, next - start, iNalType, iSliceType);
		start = next;
	}
}

} // namespace alcodec

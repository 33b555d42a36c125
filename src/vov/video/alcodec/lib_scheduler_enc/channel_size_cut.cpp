/*
 * Turns the byte counts that the cores leave in a request's size table into stream parts. One
 * offset calculation serves both the address handed to a core and the later reads, so the two
 * sides agree on where each slice and core has its words. Slices cut by size are walked one core
 * at a time, while wavefront rows are taken from the cores in turn. The counts only decide where
 * to cut: the byte totals passed in bound the parts, so a wrong count cannot reach past a core's
 * data.
 */
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_size_cut.h"

#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_slices.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_budget.h"

namespace {

using alcodec::param_words::kOptWpp;
// The byte count is in the low 16 bits of a table word; the upper bits are ignored.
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

// The clamp keeps loops over cores within the arrays of AL_SLICE_MAX_CORES entries.
int cores(const TChannelCtx *ctx)
{
	return std::clamp<int>(ctx->tChanParam.uNumCore, 1, AL_SLICE_MAX_CORES);
}

// Appends the parts of the bytes [START, END), the I-th from ENTRY(I) for I below COUNT: the
// entries are read until they cover the bytes or one is 0; bytes they leave out still form a
// part, so that no byte the core wrote is lost. The header of HDR bytes goes with the first.
template <typename Entry>
void add_counted_parts(TFrameRequest *req, uint64_t count, const Entry &entry, int64_t start,
                       int64_t end, int32_t hdr, int32_t nal_type, int32_t slice_type)
{
	TEncPicStatus &st = req->tStatus;
	for (uint64_t i = 0; start < end; i++) {
		int64_t bytes = i < count ? int64_t(entry(i) & kCountMask) : 0;
		// The counts leave out the slice header, so it is added to the first part. With data at
		// 1000, a header of 20, 500 bytes and counts of 300 and 200, the parts are 980 to 1300 and
		// 1300 to 1500.
		int64_t next = bytes ? std::min(start + bytes + (i == 0 ? hdr : 0), end) : end;
		// Tested only while bytes remain, so a picture that fills the limit exactly raises no
		// error.
		if (st.iNumParts >= AL_MAX_STREAM_PARTS) {
			alcodec::set_error(st, alcodec::kErrTooManySlices);
			return;
		}
		alcodec::add_part(req, start, next - start, nal_type, slice_type);
		start = next;
	}
}

uint32_t word_at(const uint8_t *table, uint64_t i)
{
	uint32_t word;
	// Copied bytewise because the table is only a byte pointer, with no promise of alignment.
	std::memcpy(&word, table + 4 * i, sizeof(word));
	return word;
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
	// Bounds the reads when no zero word ends the list: 30 LCUs by 17 rows on 2 cores allow 255 +
	// 32 = 287 words.
	uint64_t cap = uint64_t(lcus(p.uEncWidth, p.uMaxCuSize)) * rows /
	                       std::max<uint64_t>(p.uNumCore, 1) +
	               kExtraEntries;
	add_counted_parts(
	        pReq, cap, [&](uint64_t i) { return word_at(table, i); }, iOffset - iHdr,
	        iOffset + uBytes, iHdr, iNalType, iSliceType);
}

void set_wpp_rows(const TChannelCtx *pCtx, const TFrameRequest *pReq, int iSlice,
                  TSliceParts *pParts)
{
	if (!(pCtx->tChanParam.eEncTools & kOptWpp))
		return;
	// These pointers lead into the request's table and copy nothing, so the table must stay in
	// place while the parts are used.
	for (int core = 0; core < cores(pCtx); core++)
		pParts->pCoreRows[core] = reinterpret_cast<const uint32_t *>(
		        pReq->pSizeTable + table_offset(pCtx, iSlice, core));
}

void add_wpp_row_parts(const TChannelCtx *pCtx, TFrameRequest *pReq, int iSlice,
                       const int64_t *pOffsets, const uint32_t *pBytes, int32_t iHdr,
                       int32_t iNalType, int32_t iSliceType)
{
	uint64_t n = uint64_t(cores(pCtx));
	uint64_t rows = std::max<uint64_t>(pCtx->uSliceRows[iSlice], 1);
	const uint8_t *tables[AL_SLICE_MAX_CORES];
	int64_t next[AL_SLICE_MAX_CORES];
	int64_t end[AL_SLICE_MAX_CORES];
	for (uint64_t core = 0; core < n; core++) {
		tables[core] = pReq->pSizeTable + table_offset(pCtx, iSlice, int(core));
		// Core 0 starts earlier by the header, which lies just before its data.
		next[core] = pOffsets[core] - (core == 0 ? iHdr : 0);
		end[core] = pOffsets[core] + pBytes[core];
	}
	for (uint64_t row = 0; row < rows; row++) {
		uint64_t core = row % n;
		int64_t left = end[core] - next[core];
		int64_t counted =
		        int64_t(word_at(tables[core], row / n) & kCountMask) + (row ? 0 : iHdr);
		// The last row of each core takes the rest: with 5 rows on 2 cores these are rows 3 and 4.
		// Other rows are limited to what the core has left.
		int64_t bytes = row + n >= rows ? left : std::min(counted, left);
		// A row with no bytes makes no part, and the core's position stays put.
		if (bytes <= 0)
			continue;
		add_part(pReq, next[core], bytes, iNalType, iSliceType);
		next[core] += bytes;
	}
}

} // namespace alcodec

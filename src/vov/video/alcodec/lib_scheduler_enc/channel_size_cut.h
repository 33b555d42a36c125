// Slices cut by size and HEVC wavefront rows: the core writes the byte count of each piece, or of
// each LCU row, into the intermediate buffer's stream-size area, and each becomes a stream part of
// its own; the rows' counts are also the slice header's entry points.
#pragma once

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"

namespace alcodec {

// Word 47 of slice K's block for CORE: where the core writes the sizes of its pieces, 0 when the
// channel cuts nothing.
uint32_t size_table_word(const TChannelCtx *pCtx, const TFrameRequest *pReq, int iSlice, int iCore);
// The parts of slice K's BYTES that CORE wrote from OFFSET, the slice header of HDR bytes in
// front of the first. At most 200 parts a picture: a picture needing more reports too many
// slices and keeps the first 200.
void add_size_cut_parts(const TChannelCtx *pCtx, TFrameRequest *pReq, int iSlice, int iCore,
                        int64_t iOffset, int32_t iHdr, uint32_t uBytes, int32_t iNalType,
                        int32_t iSliceType);
// Wavefront rows of slice K: where each core's words start (row j of the slice is word
// j / NumCore of core j % NumCore), for the slice header; untouched without wavefront rows.
void set_wpp_rows(const TChannelCtx *pCtx, const TFrameRequest *pReq, int iSlice,
                  TSliceParts *pParts);
// One part per LCU row of slice K in row order, row j being the next of core j % NumCore's BYTES
// from its OFFSET, the slice header of HDR bytes in front of row 0. A core's last row takes what
// the counts leave of the core's bytes, so that none is lost and each core's bytes stay in order.
void add_wpp_row_parts(const TChannelCtx *pCtx, TFrameRequest *pReq, int iSlice,
                       const int64_t *pOffsets, const uint32_t *pBytes, int32_t iHdr,
                       int32_t iNalType, int32_t iSliceType);

} // namespace alcodec

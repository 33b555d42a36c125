// Slices cut by size: the core writes each piece's byte count into the intermediate buffer's
// stream-size area, and each piece becomes a stream part of its own.
#pragma once

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"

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

} // namespace alcodec

// The slices of a picture: which LCU rows each covers, where in the shared stream buffer each may
// write, and the AVC slice header in front of each.
#pragma once

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"

namespace alcodec {

// The stream window of every slice. Slices sharing one buffer share the room left in proportion
// to their raw sizes; a slice with a buffer of its own takes all of it. A window too small to
// hold a slice marks the picture.
void plan_slice_windows(TChannelCtx *pCtx, TFrameRequest *pReq);
// The first LCU row of slice K of the channel's pictures of ROWS rows, ROWS for K = NumSlices.
// Wavefront rows on several cores start every slice on a multiple of the cores, so that core L
// starts each slice on the slice's row L.
int slice_first_row(const TEncChanParam &p, int iSlice, int iRows);
// Slice K's rows and the fields that follow from them.
void SetSliceParam(TChannelCtx *pCtx, const TFrameRequest *pReq, int iSlice, TSliceParam *pSP);
// The AVC header ends at the slice's offset; one that does not fit closes the slice's window.
void write_avc_header(TChannelCtx *pCtx, TFrameRequest *pReq, int iSlice, TSliceParam *pSP);
// What the slice-header writers read of the request.
TSliceHdrFrame hdr_frame(const TFrameRequest *pReq);
// The lowest byte a header of slice K may use.
int32_t lowest_header_byte(const TFrameRequest *pReq, int iSlice);

// The picture-level slice parameters: the channel's, the picture's QP from rate control (26 for
// a skipped picture), its references.
void fill_picture_param(TChannelCtx *pCtx, TFrameRequest *pReq);

// The first error of a picture is the one it reports.
void set_error(TEncPicStatus &status, uint32_t code);
// Appends a part, cut to the stream buffer; a part that had to be cut marks the picture.
void add_part(TFrameRequest *pReq, int64_t offset, int64_t size, int32_t nal, int32_t type);

// The channel view the slice-header writers read, from the channel's current parameters.
void fill_hdr_chan(TChannelCtx *pCtx);

// Stream buffer error codes.
inline constexpr uint32_t kErrStreamOverflow = 136;
inline constexpr uint32_t kErrTooManySlices = 137;
inline constexpr uint32_t kErrIntermOverflow = 147;

} // namespace alcodec

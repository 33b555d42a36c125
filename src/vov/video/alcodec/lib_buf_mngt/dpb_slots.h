// Slot access shared by the decoded-picture buffer's marking and its reference lists.
#pragma once

#include "src/vov/video/alcodec/lib_buf_mngt/dpb.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace alcodec::dpb {

inline TDpbPicture &pic(TDpb &ctx, uint8_t pPicPtr)
{
	AL_Assert(pPicPtr < AL_DPB_NUM_PIC);
	return ctx.PicPool[pPicPtr];
}

inline TDpbBuffer &buf(TDpb &ctx, uint8_t pBufPtr)
{
	AL_Assert(pBufPtr < AL_DPB_NUM_BUF);
	return ctx.BufPool[pBufPtr];
}

// The first picture of a buffer; every buffer in the list has one.
inline TDpbPicture &first_pic(TDpb &ctx, uint8_t pBufPtr)
{
	uint8_t p1stPic = buf(ctx, pBufPtr).pPic[0];
	AL_Assert(p1stPic != AL_DPB_NO_SLOT);
	return pic(ctx, p1stPic);
}

// Held as a reference in any of the three ways.
inline bool is_held(const TDpbPicture &picture)
{
	return picture.bUsedForReference || picture.bLongTerm || picture.bKept;
}

// The picture with exactly this POC, searched from the highest POC down; a reference is
// preferred over an equal POC that only waits for output.
uint8_t AL_sDPB_FindPicByPOC(const TDpb &ctx, int32_t iPOC);

} // namespace alcodec::dpb

// The GOP-manager factory and the operation table over the implementation of each kind.
#include "src/vov/video/alcodec/lib_scheduler_enc/gop_mngr.h"

#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/gop_default.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/placed_impl.h"

namespace {

using alcodec::DefaultGop;

// pImpl is a void pointer, and the cast holds for either kind because AL_GopMngr_Init places a
// DefaultGop for both. It is valid only after an init that succeeded.
DefaultGop &impl(TGopMngr *pCtx)
{
	return *static_cast<DefaultGop *>(pCtx->pImpl);
}

// The entries are positional, so their order must match the slots of TGopMngrOps; the nullptr is
// slot 8.
const TGopMngrOps kDefaultOps = {
        [](TGopMngr *pCtx, uint32_t uCodec, uint32_t, uint16_t, uint16_t) {
	        // Only the codec is kept, for the reference choices; the video mode and LCU size play
	        // no part in the plan.
	        impl(pCtx).set_stream(uCodec);
        },
        [](TGopMngr *pCtx, const TGopParam *pParam, uint32_t uCodec) {
	        // The first call fixes the reference count and output delay; before it, slot 2 answers
	        // the initial 1.
	        impl(pCtx).set_param(*pParam, uCodec);
        },
        [](TGopMngr *pCtx, uint32_t) { return impl(pCtx).num_ref(); },
        [](TGopMngr *pCtx, TPictureInfoExt *pPict) { impl(pCtx).next_picture(*pPict); },
        [](TGopMngr *pCtx, TPictureInfoExt *pPict) { impl(pCtx).commit(*pPict); },
        [](TGopMngr *pCtx, const TPictureInfoExt *pPict, const TAvailRefs *, TPictureRefs *pRefs,
           TRefPicSet *pSet) { impl(pCtx).select_refs(*pPict, *pRefs, *pSet); },
        [](TGopMngr *pCtx, TPictureInfoExt *pPict) { impl(pCtx).skip(*pPict); },
        // The plan needs nothing from the end of a picture: its references were fixed at slot 4.
        [](TGopMngr *, TPictureInfoExt *, int32_t) {},
        nullptr,
        [](TGopMngr *, uint8_t, const TPictureInfoExt *, const TEncHwStatus *) {},
        [](TGopMngr *pCtx, int32_t iM) { impl(pCtx).restart_after(iM); },
        [](TGopMngr *pCtx, int32_t iM) { impl(pCtx).intra_at(iM); },
        [](TGopMngr *pCtx) { impl(pCtx).set_long_term(); },
        [](TGopMngr *pCtx) { impl(pCtx).use_long_term(); },
        [](TGopMngr *pCtx) { impl(pCtx).intra_after_chosen(); },
};

} // namespace

extern "C" {

// The context is cleared first, so an unsupported kind leaves pOps and pImpl null.
bool AL_GopMngr_Init(TGopMngr *pCtx, TAllocator *pAllocator, uint32_t eMode, int32_t)
{
	*pCtx = TGopMngr{};
	int iKind = GetGopMngrType(eMode);
	if (iKind != 0 && iKind != 1)
		return false;
	// One class serves both kinds: the last argument is its bPyramid, which for example raises the
	// limit on B pictures from 4 to 15.
	return alcodec::place_impl<DefaultGop>(*pCtx, pAllocator, "gopmngr", kDefaultOps, eMode,
	                                       iKind == 1);
}

void AL_GopMngr_Deinit(TGopMngr *pCtx)
{
	alcodec::release_impl<DefaultGop>(*pCtx);
}
}

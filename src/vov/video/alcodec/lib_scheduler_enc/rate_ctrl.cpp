// The rate-control factory, the eRCMode table and the operation table over the implementation.
#include "src/vov/video/alcodec/lib_scheduler_enc/rate_ctrl.h"

#include "src/vov/video/alcodec/lib_scheduler_enc/placed_impl.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/rate_model.h"

namespace {

using alcodec::RateModel;

// Valid only between a successful AL_RateCtrl_Init and AL_RateCtrl_Deinit; pImpl is not checked
// for null.
RateModel &impl(TRateCtrl *pCtx)
{
	return *static_cast<RateModel *>(pCtx->pImpl);
}

// The entries are matched to TRateCtrlOps by position, so their order must follow its members.
// None of them takes the context's mutex.
const TRateCtrlOps kOps = {
        [](TRateCtrl *pCtx, uint16_t uWidth, uint16_t uHeight) {
	        impl(pCtx).set_resolution(uWidth, uHeight);
        },
        [](TRateCtrl *pCtx, const TRCParam *pRC, const TGopParam *pGop) {
	        impl(pCtx).set_param(*pRC, *pGop);
        },
        [](TRateCtrl *pCtx, const TPictureInfoExt *pPict, const TEncHwStatus *, uint32_t uBits,
           int32_t *piOut) { *piOut = impl(pCtx).check(*pPict, uBits); },
        [](TRateCtrl *pCtx, const TPictureInfoExt *pPict, const TEncHwStatus *pStatus,
           uint32_t uBits, uint8_t bSkipped, uint32_t uFillerBits) {
	        impl(pCtx).update(*pPict, *pStatus, uBits, bSkipped, uFillerBits);
        },
        [](TRateCtrl *pCtx, const TPictureInfoExt *pPict, uint8_t *pSliceQp) {
	        *pSliceQp = uint8_t(impl(pCtx).picture_qp(*pPict));
        },
};

} // namespace

extern "C" {

// Values without a mapping, such as 5, give -1, which AL_RateCtrl_Init refuses.
int8_t AL_RateCtrl_GetMode(uint32_t eRCMode)
{
	switch (eRCMode) {
	case 0:
		return AL_RC_MODE_CONST_QP;
	case 1:
		return AL_RC_MODE_CBR;
	case 2:
		return AL_RC_MODE_VBR;
	case 3:
		return AL_RC_MODE_LOW_LATENCY;
	case 4:
		return AL_RC_MODE_CAPPED_VBR;
	case 8:
		return AL_RC_MODE_CAPPED_QUALITY;
	case 63:
		return AL_RC_MODE_PLUGIN_QP;
	default:
		return -1;
	}
}

bool AL_RateCtrl_Init(TRateCtrl *pCtx, TAllocator *pAllocator, int8_t iMode, int32_t)
{
	*pCtx = TRateCtrl{};
	// The context is already cleared here, so AL_RateCtrl_Deinit does nothing after a failure.
	// Clearing also drops an earlier implementation without freeing it, so release that first.
	if (iMode < 0)
		return false;
	return alcodec::place_impl<RateModel>(*pCtx, pAllocator, "ratectrl", kOps, iMode);
}

void AL_RateCtrl_Deinit(TRateCtrl *pCtx)
{
	// Resets the context, so a second call has no effect. The mutex is deleted too, so no other
	// thread may still be using the handle.
	alcodec::release_impl<RateModel>(*pCtx);
}
}

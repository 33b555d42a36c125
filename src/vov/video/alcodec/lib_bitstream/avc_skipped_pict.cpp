#include "src/vov/video/alcodec/lib_bitstream/skipped_picture.h"

#include "src/vov/video/alcodec/lib_bitstream/cabac_encoder.h"
#include "src/vov/video/alcodec/lib_bitstream/skipped_picture_record.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

// mb_skip_flag with ctxIdxInc 0 (every neighbour is skipped or absent) in a P slice at SliceQPY
// 26, by cabac_init_idc: {pStateIdx, valMPS}.
constexpr uint8_t kSkipFlagInit[4][2] = {{6, 1}, {3, 0}, {0, 0}, {0, 0}};

void AVC_EncodeSkippedSliceData(TBitStreamLite *pBS, int iNumMBs, int uCabacInitIdc)
{
	uint8_t uState = kSkipFlagInit[uCabacInitIdc][0];
	uint8_t uMPS = kSkipFlagInit[uCabacInitIdc][1];
	TCabacEncoder enc;
	CabacEncoder_Init(&enc);
	for (int i = 1; i <= iNumMBs; i++) {
		CabacEncoder_EncodeDecision(pBS, &enc, &uState, &uMPS, 1);
		CabacEncoder_EncodeTerminate(pBS, &enc, i == iNumMBs);
	}
	CabacEncoder_Flush(pBS, &enc);
}

} // namespace

extern "C" {

int AL_AVC_GenerateSkippedPicture(TSkippedPicture *pSkipPict, int iNumMBs, bool bCabac,
                                  int uCabacInitIdc)
{
	if (!pSkipPict)
		return 0;
	if (!pSkipPict->pBuffer)
		return alcodec::no_skipped_picture(pSkipPict);
	AL_Assert(iNumMBs > 0 && uCabacInitIdc >= 0 && uCabacInitIdc <= 3);
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, pSkipPict->pBuffer, pSkipPict->iBufSize);
	if (bCabac)
		AVC_EncodeSkippedSliceData(&bs, iNumMBs, uCabacInitIdc);
	if (bs.isOverflow)
		return alcodec::no_skipped_picture(pSkipPict);
	pSkipPict->iNumBits = AL_BitStreamLite_GetBitsCount(&bs);
	pSkipPict->iNumBins = bCabac ? 2 * iNumMBs : 0;
	pSkipPict->iNumTiles = 0;
	return 1;
}

void AVC_WriteSkipRun(TBitStreamLite *pBS, int iRun)
{
	AL_Assert(iRun >= 0);
	AL_BitStreamLite_PutUE(pBS, uint32_t(iRun));
	AL_BitStreamLite_PutBit(pBS, 1);
	AL_BitStreamLite_AlignWithBits(pBS, 0);
}
}

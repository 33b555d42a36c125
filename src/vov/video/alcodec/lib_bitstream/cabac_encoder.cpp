#include "src/vov/video/alcodec/lib_bitstream/cabac_encoder.h"

#include <algorithm>

#include "src/vov/video/alcodec/lib_bitstream/cabac_tables.h"

extern "C" {

void CabacEncoder_Init(TCabacEncoder *pEnc)
{
	pEnc->codILow = 0;
	pEnc->codIRange = 510;
	pEnc->bitsOutstanding = 0;
	pEnc->firstBitFlag = 1;
}

void CabacEncoder_EncodeDecision(TBitStreamLite *pBS, TCabacEncoder *pEnc, uint8_t *pStateIdx,
                                 uint8_t *pValMPS, uint8_t uBin)
{
	uint32_t qCodIRangeIdx = (pEnc->codIRange >> 6) & 3;
	uint32_t codIRangeLPS = alcodec::cabac::kRangeTabLPS[*pStateIdx][qCodIRangeIdx];
	pEnc->codIRange -= codIRangeLPS;
	if (uBin == *pValMPS) {
		*pStateIdx = alcodec::cabac::trans_idx_mps(*pStateIdx);
	} else {
		pEnc->codILow += pEnc->codIRange;
		pEnc->codIRange = codIRangeLPS;
		if (*pStateIdx == 0)
			*pValMPS = uint8_t(1 - *pValMPS);
		*pStateIdx = alcodec::cabac::kTransIdxLPS[*pStateIdx];
	}
	CabacEncoder_RenormE(pBS, pEnc);
}

void CabacEncoder_EncodeTerminate(TBitStreamLite *pBS, TCabacEncoder *pEnc, uint8_t uBin)
{
	pEnc->codIRange -= 2;
	if (uBin) {
		pEnc->codILow += pEnc->codIRange;
		pEnc->codIRange = 2;
	}
	CabacEncoder_RenormE(pBS, pEnc);
}

void CabacEncoder_RenormE(TBitStreamLite *pBS, TCabacEncoder *pEnc)
{
	while (pEnc->codIRange < 256) {
		if (pEnc->codILow < 256) {
			CabacEncoder_PutBit(pBS, pEnc, 0);
		} else if (pEnc->codILow >= 512) {
			pEnc->codILow -= 512;
			CabacEncoder_PutBit(pBS, pEnc, 1);
		} else {
			pEnc->codILow -= 256;
			pEnc->bitsOutstanding++;
		}
		pEnc->codIRange <<= 1;
		pEnc->codILow <<= 1;
	}
}

void CabacEncoder_PutBit(TBitStreamLite *pBS, TCabacEncoder *pEnc, uint8_t uBit)
{
	if (pEnc->firstBitFlag)
		pEnc->firstBitFlag = 0;
	else
		AL_BitStreamLite_PutBit(pBS, uBit);
	uint32_t uOutstanding = uBit ? 0 : UINT32_MAX;
	while (pEnc->bitsOutstanding > 0) {
		int iRun = std::min(pEnc->bitsOutstanding, 32);
		AL_BitStreamLite_PutBits(pBS, uint8_t(iRun), uOutstanding >> (32 - iRun));
		pEnc->bitsOutstanding -= iRun;
	}
}

void CabacEncoder_Flush(TBitStreamLite *pBS, TCabacEncoder *pEnc)
{
	CabacEncoder_PutBit(pBS, pEnc, (pEnc->codILow >> 9) & 1);
	AL_BitStreamLite_PutBits(pBS, 2, ((pEnc->codILow >> 7) & 3) | 1);
	AL_BitStreamLite_AlignWithBits(pBS, 0);
}
}

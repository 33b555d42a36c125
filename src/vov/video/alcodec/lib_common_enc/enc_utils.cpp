/*
 * Stateless checks and mappings of settings, and the arithmetic that divides a range of slices
 * between cores.
 */
#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"

#include <iterator>

#include "src/vov/video/alcodec/lib_common_enc/hdr_sei.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

extern "C" {

int AL_H273_ColourDescToColourPrimaries(uint32_t eColourDesc)
{
	constexpr int kPrimaries[] = {0, 2, 4, 6, 5, 1, 9, 7, 10, 11, 12, 22, 8};
	// Descriptions without a table entry are unspecified (2).
	if (eColourDesc >= std::size(kPrimaries))
		return 2;
	return kPrimaries[eColourDesc];
}

int CheckChromaParity(AL_EProfile, AL_EChromaMode eChromaMode, int iWidth, int iHeight)
{
	bool bSubsampled = eChromaMode == AL_CHROMA_4_2_0 || eChromaMode == AL_CHROMA_4_2_2;
	// The width is tested first, so a 4:2:0 picture with both sides odd reports 1.
	if (bSubsampled && iWidth % 2 != 0)
		return 1;
	if (eChromaMode == AL_CHROMA_4_2_0 && iHeight % 2 != 0)
		return 2;
	return 0;
}

bool CheckBetaOffset(AL_EProfile, int8_t)
{
	return true;
}

bool CheckTcOffset(AL_EProfile, int8_t)
{
	return true;
}

int SliceShareEnd(uint8_t n, uint16_t iFirst, uint16_t iLast)
{
	// Slices 0 to 8 over 4 cores give 9 / 4 - 1, so the share ends at 1. With fewer slices than
	// cores the result is iFirst - 1, an empty share.
	AL_Assert(n > 0);
	return iFirst + (iLast - iFirst + 1) / n - 1;
}

int SliceShareEnd8(uint8_t n, uint16_t iFirst, uint8_t iLast)
{
	// Division truncates toward zero, so with fewer slices than cores the share still ends at
	// iFirst, not before it.
	AL_Assert(n > 0);
	return iFirst + (iLast - iFirst - n + 1) / n;
}

void ResetHdrSeiRecord(THDRSEIs *pHdrSeis)
{
	pHdrSeis->bHasMDCV = 0;
	pHdrSeis->bHasCLL = 0;
}
}

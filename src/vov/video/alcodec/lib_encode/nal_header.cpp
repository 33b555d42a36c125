/*
 * Packs the NAL unit headers of AVC and HEVC, names the unit types each codec uses, and sorts HEVC
 * types into classes by number. Callers pick a type set and build headers through its function
 * pointer, so both generators share one signature and ignore the arguments their codec lacks.
 */
#include "src/vov/video/alcodec/lib_encode/nal_header.h"

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

extern "C" {

void AVC_GenerateNalHeader(TNalHeader *pHeader, uint32_t uNalType, uint32_t uNalRefIdc, uint32_t,
                           uint32_t)
{
	AL_Assert(uNalType < 32 && uNalRefIdc < 4);
	// Reference idc 1 with type 7 gives 0x27.
	pHeader->bytes[0] = uint8_t(uNalRefIdc << 5 | uNalType);
	pHeader->size = 1;
}

void HEVC_GenerateNalHeader(TNalHeader *pHeader, uint32_t uNalType, uint32_t, uint32_t uLayerId,
                            uint32_t uTempId)
{
	// The temporal id stops at 6 because it is stored plus one in three bits.
	AL_Assert(uNalType < 64 && uLayerId < 64 && uTempId < 7);
	// The six-bit layer id straddles the bytes, its top bit here and the other five in the next.
	// Type 33 with layer and temporal id 0 gives 0x42 0x01.
	pHeader->bytes[0] = uint8_t(uNalType << 1 | uLayerId >> 5);
	pHeader->bytes[1] = uint8_t((uLayerId & 0x1F) << 3 | (uTempId + 1));
	pHeader->size = 2;
}

TNalTypeSet AVC_GetNalTypeSet(void)
{
	// AVC has a single SEI type, so prefix and suffix are both 6.
	return {AVC_GenerateNalHeader, 7, 8, 9, 12, 6, 6};
}

TNalTypeSet HEVC_GetNalTypeSet(void)
{
	return {HEVC_GenerateNalHeader, 33, 34, 35, 38, 39, 40};
}

bool AL_HEVC_IsIDR(int iNalType)
{
	return iNalType == 19 || iNalType == 20;
}

bool AL_HEVC_IsBLA(int iNalType)
{
	return iNalType >= 16 && iNalType <= 18;
}

bool AL_HEVC_IsCRA(int iNalType)
{
	return iNalType == 21;
}

bool AL_HEVC_IsRASL(int iNalType)
{
	return iNalType == 8 || iNalType == 9;
}

bool AL_HEVC_IsSLNR(int iNalType)
{
	return iNalType >= 0 && iNalType < 15 && iNalType % 2 == 0;
}

bool AL_HEVC_IsRASL_RADL_SLNR(int iNalType)
{
	switch (iNalType) {
	case 0:
	case 2:
	case 4:
	case 6:
	case 7:
	case 8:
	case 9:
	case 10:
	case 12:
	case 14:
		return true;
	default:
		return false;
	}
}

bool AL_HEVC_IsVcl(int iNalType)
{
	// The reserved types 10 to 15 and 22 to 31 give false.
	return (iNalType >= 0 && iNalType < 10) || (iNalType >= 16 && iNalType <= 21);
}
}

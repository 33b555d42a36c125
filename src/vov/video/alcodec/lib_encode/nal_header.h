/* NAL-unit headers of both codecs, the unit types each codec uses for the units written in
 * software, and the HEVC unit-type classes the slice headers ask about. */
#ifndef ZERCAM_ALCODEC_NAL_HEADER_H
#define ZERCAM_ALCODEC_NAL_HEADER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
	uint8_t bytes[4];
	int32_t size;
} TNalHeader;

/* One byte: forbidden_zero_bit, nal_ref_idc, nal_unit_type; layer and temporal id unused. */
void AVC_GenerateNalHeader(TNalHeader *pHeader, uint32_t uNalType, uint32_t uNalRefIdc,
                           uint32_t uLayerId, uint32_t uTempId);
/* Two bytes: forbidden_zero_bit, nal_unit_type, nuh_layer_id, nuh_temporal_id_plus1; nal_ref_idc
 * unused. */
void HEVC_GenerateNalHeader(TNalHeader *pHeader, uint32_t uNalType, uint32_t uNalRefIdc,
                            uint32_t uLayerId, uint32_t uTempId);

typedef struct {
	void (*generateNalHeader)(TNalHeader *pHeader, uint32_t uNalType, uint32_t uNalRefIdc,
	                          uint32_t uLayerId, uint32_t uTempId);
	uint32_t spsType;
	uint32_t ppsType;
	uint32_t audType;
	uint32_t fdType;
	uint32_t seiPrefixType;
	uint32_t seiSuffixType;
} TNalTypeSet;

#define AL_HEVC_NUT_VPS 32u

TNalTypeSet AVC_GetNalTypeSet(void);
TNalTypeSet HEVC_GetNalTypeSet(void);

bool AL_HEVC_IsIDR(int iNalType);
bool AL_HEVC_IsBLA(int iNalType);
bool AL_HEVC_IsCRA(int iNalType);
bool AL_HEVC_IsRASL(int iNalType);
/* Sub-layer non-reference pictures: the even types below 15. */
bool AL_HEVC_IsSLNR(int iNalType);
bool AL_HEVC_IsRASL_RADL_SLNR(int iNalType);
bool AL_HEVC_IsVcl(int iNalType);

#ifdef __cplusplus
}
#endif

#endif

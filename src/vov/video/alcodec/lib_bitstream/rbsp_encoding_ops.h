/* Each codec's table of RBSP writers, through which the NAL-unit writer reaches the parameter
 * sets and SEI messages of either codec. A slot the codec lacks is NULL. The complete-RBSP slots
 * (delimiter, parameter sets, active parameter sets, user data) write the trailing bits; the SEI
 * message slots write one message and leave the closing to the unit's writer. */
#ifndef ZERCAM_ALCODEC_RBSP_ENCODING_OPS_H
#define ZERCAM_ALCODEC_RBSP_ENCODING_OPS_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_bitstream/avc_param_sets.h"
#include "src/vov/video/alcodec/lib_bitstream/bit_stream_lite.h"
#include "src/vov/video/alcodec/lib_bitstream/hevc_param_sets.h"
#include "src/vov/video/alcodec/lib_common_enc/hdr_sei.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef union {
	TAvcSps AvcSPS;
	THevcSps HevcSPS;
} AL_TSps;

typedef union {
	TAvcPps AvcPPS;
	THevcPps HevcPPS;
} AL_TPps;

typedef struct {
	/* 0 AVC, 1 HEVC. */
	int (*getCodec)(void);
	void (*writeAUD)(TBitStreamLite *pBS, int iPicType);
	void (*writeVps)(TBitStreamLite *pBS, const THevcVps *pVps);
	void (*writeSps)(TBitStreamLite *pBS, const AL_TSps *pSps, int iLayerId);
	void (*writePps)(TBitStreamLite *pBS, const AL_TPps *pPps);
	void (*writeSeiActiveParameterSets)(TBitStreamLite *pBS, const THevcVps *pVps,
	                                    const AL_TSps *pSps);
	void (*writeSeiBufferingPeriod)(TBitStreamLite *pBS, const AL_TSps *pSps,
	                                uint32_t uInitialCpbRemovalDelay, uint32_t uOffset);
	void (*writeSeiRecoveryPoint)(TBitStreamLite *pBS, int iRecoveryFrameCount);
	void (*writeSeiPictureTiming)(TBitStreamLite *pBS, const AL_TSps *pSps,
	                              uint32_t uCpbRemovalDelay, uint32_t uDpbOutputDelay,
	                              int iPicStruct);
	void (*writeSeiMasteringDisplayColourVolume)(TBitStreamLite *pBS,
	                                             const TMasteringDisplayColourVolume *pMDCV);
	void (*writeSeiContentLightLevel)(TBitStreamLite *pBS, const TContentLightLevel *pCLL);
	void (*writeSeiUserDataUnregistered)(TBitStreamLite *pBS, const uint8_t uuid[16],
	                                     uint8_t uData);
} TRbspEncodingOps;

const TRbspEncodingOps *AL_GetAvcRbspWriter(void);
const TRbspEncodingOps *AL_GetHevcRbspWriter(void);

#ifdef __cplusplus
}
#endif

#endif

/* The CABAC arithmetic coding engine of H.264 9.3.4 (the same engine as H.265 9.3.4.3), writing
 * through the bit writer. A context is a state index and a most probable symbol the caller keeps.
 */
#ifndef ZERCAM_ALCODEC_CABAC_ENCODER_H
#define ZERCAM_ALCODEC_CABAC_ENCODER_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_bitstream/bit_stream_lite.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
	uint32_t codILow;
	uint32_t codIRange;
	int32_t bitsOutstanding;
	uint8_t firstBitFlag;
} TCabacEncoder;

void CabacEncoder_Init(TCabacEncoder *pEnc);
void CabacEncoder_EncodeDecision(TBitStreamLite *pBS, TCabacEncoder *pEnc, uint8_t *pStateIdx,
                                 uint8_t *pValMPS, uint8_t uBin);
/* For BIN 1 this starts the flush: CabacEncoder_Flush must follow. */
void CabacEncoder_EncodeTerminate(TBitStreamLite *pBS, TCabacEncoder *pEnc, uint8_t uBin);
void CabacEncoder_RenormE(TBitStreamLite *pBS, TCabacEncoder *pEnc);
void CabacEncoder_PutBit(TBitStreamLite *pBS, TCabacEncoder *pEnc, uint8_t uBit);
/* The last two bits, the second being the stop bit, then 0s to the byte boundary. */
void CabacEncoder_Flush(TBitStreamLite *pBS, TCabacEncoder *pEnc);

#ifdef __cplusplus
}
#endif

#endif

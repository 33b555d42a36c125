/* The per-picture adjustments of a layer's parameter sets before its headers are written: a new
 * input resolution and the PPS fields the picture's status decides. */
#ifndef ZERCAM_ALCODEC_PARAM_SETS_UPDATE_H
#define ZERCAM_ALCODEC_PARAM_SETS_UPDATE_H

#include <stdint.h>

#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_bitstream/avc_param_sets.h"
#include "src/vov/video/alcodec/lib_bitstream/hevc_param_sets.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_pic_status.h"
#include "src/vov/video/alcodec/lib_encode/enc_frame_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* On a resolution change, the size of the status's source and the resolution's SPS id. */
void AL_AVC_UpdateSpsResolution(TAvcSps *pSPS, const TEncSettings *pSettings,
                                const TEncPicStatus *pStatus, const TEncRequestBytes *pReq);
/* pic_init_qp from the QP slice headers count from; both ids on a resolution change. Returns 1
 * when the PPS must be sent again. */
uint8_t AL_AVC_UpdatePps(TAvcPps *pPPS, const TEncPicStatus *pStatus, const TEncRequestBytes *pReq);

void AL_HEVC_UpdateSpsResolution(THevcSps *pSPS, const TEncPicStatus *pStatus,
                                 const TEncRequestBytes *pReq, int iLayerId);
/* init_qp, the tile grid and the QP-delta depth of the picture; both ids on a resolution change
 * (then returns 1) and the deblocking offsets of a request. */
uint8_t AL_HEVC_UpdatePps(THevcPps *pPPS, const TEncSettings *pSettings,
                          const TEncPicStatus *pStatus, const TEncRequestBytes *pReq, int iLayerId);

#ifdef __cplusplus
}
#endif

#endif

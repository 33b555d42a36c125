/* The HEVC writer pieces other syntax structures share: a slice header carries its own
 * short-term reference picture set. */
#ifndef ZERCAM_ALCODEC_HEVC_RBSP_ENCODING_H
#define ZERCAM_ALCODEC_HEVC_RBSP_ENCODING_H

#include "src/vov/video/alcodec/lib_bitstream/bit_stream_lite.h"
#include "src/vov/video/alcodec/lib_bitstream/hevc_param_sets.h"

#ifdef __cplusplus
extern "C" {
#endif

/* IIDX: the set's index, num_short_term_ref_pic_sets for a slice header's own set. */
void AL_HEVC_WriteStRefPicSet(TBitStreamLite *pBS, const TStRefPicSet *pRefPicSet, int iIdx);

#ifdef __cplusplus
}
#endif

#endif

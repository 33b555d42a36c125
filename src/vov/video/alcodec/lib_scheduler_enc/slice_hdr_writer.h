/* The slice headers software writes in front of the slice data the encoder core writes: the AVC
 * slice header and the HEVC slice segment header, built from the slice parameters, the picture
 * record and its reference decisions, and copied with emulation prevention, the NAL unit header
 * and the start code so that the unit ends exactly where the core's data begins. Each channel has
 * its own scratch, so channels written from different threads never share a buffer. */
#ifndef ZERCAM_ALCODEC_SLICE_HDR_WRITER_H
#define ZERCAM_ALCODEC_SLICE_HDR_WRITER_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_bitstream/bit_stream_lite.h"
#include "src/vov/video/alcodec/lib_buf_mngt/dpb.h"
#include "src/vov/video/alcodec/lib_common_enc/picture_info.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/enc_slice_param.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_SLICE_HDR_SCRATCH 512
#define AL_SLICE_MAX_CORES 4
#define AL_SLICE_MAX_ENTRY_POINTS 256

/* What the writers read of a channel, and the channel's own scratch. */
typedef struct {
	int32_t iLayerID;
	uint8_t uMaxCuSize;
	/* Bits 0-3 POC LSB length - 1; 4-7 AVC frame_num length; 8-13 SPS reference sets; 14-19
	 * long-term references; 20 TMVP. */
	uint32_t uSpsParam;
	/* Bit 0 list modification; 1 cabac_init_present; 2 AVC deblocking control; 3 dependent
	 * slices; 4-7 and 8-11 default active references of L0 and L1; 12 deblocking override; 13
	 * deblocking disabled. */
	uint32_t uPpsParam;
	uint32_t eEncTools;
	/* 0 CAVLC. */
	uint8_t eEntropyMode;
	uint8_t uParamSetId;
	int8_t iBetaOffset;
	int8_t iTcOffset;
	uint8_t uNumCore;
	/* Bit 2: pyramidal GOP, whose AVC slices get prefix units. */
	uint32_t uGopMode;
	/* The escaped byte count of each tile of the channel's skipped picture. */
	const uint32_t *pSkipTileSizes;
	int32_t iNumSkipTiles;
	uint8_t Scratch[AL_SLICE_HDR_SCRATCH];
} TSliceHdrChan;

/* What the writers read of the frame request. */
typedef struct {
	/* The picture record and the fields after it (temporal id, SPS set index, IDR picture id).
	 */
	const TPictureInfoExt *pPic;
	/* The frame info's 16-bit value, from which slice_qp_delta counts. */
	uint16_t uFrameInfoValue;
	const TPictureRefs *pRefs;
	uint8_t uNumRef;
} TSliceHdrFrame;

/* Where the unit goes: it ends at base + iOffset and may start no lower than base + iMinOffset;
 * bytes at and after the offset stay below base + iEnd. */
typedef struct {
	uint8_t *pBase;
	int32_t iOffset;
	int32_t iMinOffset;
	int32_t iEnd;
} TSliceHdrDest;

/* The substreams of an HEVC slice. */
typedef struct {
	/* WPP: each core's stream-size words for the slice (bytes in bits 0-15); row j of the slice
	 * is word j / NumCore of core j % NumCore. */
	const uint32_t *pCoreRows[AL_SLICE_MAX_CORES];
	/* Tiles: the bytes of each core's part. */
	uint32_t uCoreBytes[AL_SLICE_MAX_CORES];
} TSliceParts;

typedef struct {
	uint32_t first_mb_in_slice;
	/* 0 B, 1 P, 2 I; written through H.264's slice_type codes. */
	uint32_t slice_type;
	uint32_t pic_parameter_set_id;
	uint32_t frame_num;
	uint32_t idr_pic_id;
	uint32_t pic_order_cnt_lsb;
	uint8_t nal_ref_idc;
	uint8_t nal_unit_type;
	uint8_t direct_spatial_mv_pred_flag;
	uint8_t num_ref_idx_active_override_flag;
	uint8_t num_ref_idx_l0_active_minus1;
	uint8_t num_ref_idx_l1_active_minus1;
	uint8_t ref_pic_list_modification_flag_l0;
	uint8_t ref_pic_list_modification_flag_l1;
	uint8_t no_output_of_prior_pics_flag;
	uint8_t long_term_reference_flag;
	uint8_t adaptive_ref_pic_marking_mode_flag;
	uint8_t cabac_init_idc;
	int32_t slice_qp_delta;
	uint8_t disable_deblocking_filter_idc;
	int8_t slice_alpha_c0_offset_div2;
	int8_t slice_beta_offset_div2;
} TAvcSliceHdr;

typedef struct {
	uint8_t nal_unit_type;
	uint8_t nuh_temporal_id_plus1;
	uint8_t first_slice_segment_in_pic_flag;
	uint8_t no_output_of_prior_pics_flag;
	uint8_t slice_pic_parameter_set_id;
	uint32_t slice_segment_address;
	uint8_t dependent_slice_segment_flag;
	uint8_t slice_type;
	uint32_t slice_pic_order_cnt_lsb;
	uint8_t short_term_ref_pic_set_sps_flag;
	uint8_t short_term_ref_pic_set_idx;
	/* The explicit short-term set: negative pictures nearest first, positive ones ascending. */
	uint8_t num_negative_pics;
	uint8_t num_positive_pics;
	int32_t iNegPoc[AL_REF_NUM_ENTRIES];
	int32_t iPosPoc[AL_REF_NUM_ENTRIES];
	uint8_t bNegUsed[AL_REF_NUM_ENTRIES];
	uint8_t bPosUsed[AL_REF_NUM_ENTRIES];
	uint8_t num_long_term_pics;
	uint32_t poc_lsb_lt;
	uint8_t used_by_curr_pic_lt_flag;
	uint8_t slice_temporal_mvp_enabled_flag;
	uint8_t inter_layer_pred_enabled_flag;
	uint8_t num_ref_idx_active_override_flag;
	uint8_t num_ref_idx_l0_active_minus1;
	uint8_t num_ref_idx_l1_active_minus1;
	uint8_t ref_pic_list_modification_flag_l0;
	uint8_t list_entry_l0[AL_DPB_NUM_REORDER_CMD];
	uint8_t ref_pic_list_modification_flag_l1;
	uint8_t list_entry_l1[AL_DPB_NUM_REORDER_CMD];
	uint8_t mvd_l1_zero_flag;
	uint8_t cabac_init_flag;
	uint8_t collocated_from_l0_flag;
	uint8_t collocated_ref_idx;
	uint8_t five_minus_max_num_merge_cand;
	int32_t slice_qp_delta;
	int8_t slice_cb_qp_offset;
	int8_t slice_cr_qp_offset;
	uint8_t deblocking_filter_override_flag;
	uint8_t slice_deblocking_filter_disabled_flag;
	int8_t slice_beta_offset_div2;
	int8_t slice_tc_offset_div2;
	uint8_t slice_loop_filter_across_slices_enabled_flag;
	uint16_t num_entry_point_offsets;
	uint8_t offset_len_minus1;
	uint32_t entry_point_offset_minus1[AL_SLICE_MAX_ENTRY_POINTS];
	/* The picture's LCU count, which sizes slice_segment_address. */
	uint32_t PicSizeInCtbsY;
} THevcSliceHdr;

/* Writes the slice's NAL unit (and, for a pyramidal GOP, its prefix unit) in front of the
 * offset; returns the bytes written there, or -1 when they do not fit the scratch or the room
 * (nothing below the room is touched). Sets NalUnitType, HdrTailBits and HdrTailData. With
 * bFullHeader the header bits the core writes itself are also put at the offset. */
int32_t GenerateAvcSliceHeader(TSliceHdrChan *pCtx, const TSliceHdrFrame *pFrame, TSliceParam *pSP,
                               const TSliceHdrDest *pDest, uint8_t bFullHeader);
void WriteAvcSliceSegmentHdr(TBitStreamLite *pBS, const TAvcSliceHdr *pSH,
                             const TSliceHdrChan *pCtx, const TSliceHdrFrame *pFrame);
/* Pairs ue(command), ue(value) up to the end command, which is written alone. */
void WriteAvcRefPicListModification(TBitStreamLite *pBS, const TReorderCmd *pCmd);

/* As the AVC writer, for the HEVC slice segment; -1 also for WPP on a skipped picture. */
int32_t GenerateHevcSliceHeader(TSliceHdrChan *pCtx, const TSliceHdrFrame *pFrame, TSliceParam *pSP,
                                const TSliceParts *pParts, const TSliceHdrDest *pDest);
void WriteHevcSliceSegmentHdr(TBitStreamLite *pBS, const THevcSliceHdr *pSH,
                              const TSliceHdrChan *pCtx, const TSliceHdrFrame *pFrame);
/* Adds a short-term reference (mode 0) to the explicit set, once per POC. */
void AddRefToStRps(int32_t iCurPoc, int32_t iRefPoc, int32_t eRefMode, uint8_t *pNumNeg,
                   uint8_t *pNumPos, int32_t *pNegPoc, int32_t *pPosPoc, uint8_t *pNegUsed,
                   uint8_t *pPosUsed, uint8_t bNotUsed);

/* Copies LEN header bytes, escaped, in front of PEND behind the unit header and the start code
 * (with a leading zero byte when asked, or for parameter-set and similar unit types); returns
 * the bytes written, or -1, writing nothing, when they would start below PLOWEST. */
int32_t WriteNalHeaderBackward(uint8_t *pEnd, const uint8_t *pLowest, int iCodec, uint8_t uNalType,
                               uint8_t uTempId, uint8_t uLayerId, const uint8_t *pHdr, int32_t iLen,
                               uint8_t uNalRefIdc, uint8_t bZeroByte);

#ifdef __cplusplus
}
#endif

#endif

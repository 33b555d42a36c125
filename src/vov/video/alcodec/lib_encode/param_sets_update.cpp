/*
 * Rewrites a layer's SPS and PPS in place for one picture. The picture status supplies the QP, the
 * tile grid and the QP-delta depth, while the request tells whether the resolution or the
 * deblocking offsets changed. On a resolution change the SPS and the PPS both take uResIdx as
 * their id, so a codec's two functions must be given the same request, or the PPS would refer to
 * another SPS.
 */
#include "src/vov/video/alcodec/lib_encode/param_sets_update.h"

#include <algorithm>

#include "src/vov/video/alcodec/lib_common/fourcc.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_common_enc/tile_area.h"
#include "src/vov/video/alcodec/lib_encode/avc_enc_utils.h"
#include "src/vov/video/alcodec/lib_encode/hevc_enc_utils.h"
#include "src/vov/video/alcodec/lib_encode/vui_utils.h"

namespace {

constexpr int kInitQp = 26;

bool resolution_changed(const TEncRequestBytes *pReq)
{
	return pReq->bResolutionChanged != 0;
}

// The QP slice_qp_delta counts from, which the frame info carries.
int8_t init_qp_minus26(const TEncPicStatus *pStatus)
{
	// A frame info value of 30 gives 4, and one of 20 gives -6.
	return int8_t(int(pStatus->uFrameInfoValue) - kInitQp);
}

void set_tile_grid(THevcPps *pPPS, const TEncPicStatus *pStatus)
{
	// The lower bound of 1 keeps the minus1 fields from wrapping: a count of 0 is stored as 0, not
	// 255.
	int iCols = std::clamp(int(pStatus->uNumTileCols), 1, AL_MAX_TILE_COLUMNS);
	int iRows = std::clamp(int(pStatus->uNumSlices), 1, AL_MAX_TILE_ROWS);
	// The row limit depends on the column count, so the columns must be settled first.
	iRows = std::min(iRows, AL_TileArea_MaxRows(iCols));
	pPPS->num_tile_columns_minus1 = uint8_t(iCols - 1);
	pPPS->num_tile_rows_minus1 = uint8_t(iRows - 1);
	// A single column turns tiles off whatever the row count, and the size arrays then keep their
	// old values.
	pPPS->tiles_enabled_flag = iCols > 1;
	if (iCols == 1)
		return;
	// HEVC codes no size for the last column or row, which a decoder derives from the remainder: 4
	// columns fill entries 0 to 2.
	for (int i = 0; i < iCols - 1; i++)
		pPPS->column_width[i] = AL_TileArea_ColumnWidth(pStatus, i);
	for (int j = 0; j < iRows - 1; j++)
		pPPS->row_height[j] = AL_TileArea_RowHeight(pStatus, j);
}

} // namespace

extern "C" {

void AL_AVC_UpdateSpsResolution(TAvcSps *pSPS, const TEncSettings *pSettings,
                                const TEncPicStatus *pStatus, const TEncRequestBytes *pReq)
{
	if (!resolution_changed(pReq))
		return;
	const TEncChanParam &ch = pSettings->tChParam[0];
	TDimension tDim = AL_PixMapBuffer_GetDimension(pStatus->pSrcBuf);
	AL_AVC_SetSpsSize(pSPS, uint32_t(tDim.iWidth), uint32_t(tDim.iHeight), ch.uMaxCuSize,
	                  ch.ePicFormat, pSettings->eAspectRatio);
	pSPS->seq_parameter_set_id = pReq->uResIdx;
}

uint8_t AL_AVC_UpdatePps(TAvcPps *pPPS, const TEncPicStatus *pStatus, const TEncRequestBytes *pReq)
{
	pPPS->pic_init_qp_minus26 = init_qp_minus26(pStatus);
	if (!resolution_changed(pReq))
		return 0;
	pPPS->pic_parameter_set_id = pReq->uResIdx;
	pPPS->seq_parameter_set_id = pReq->uResIdx;
	return 1;
}

void AL_HEVC_UpdateSpsResolution(THevcSps *pSPS, const TEncPicStatus *pStatus,
                                 const TEncRequestBytes *pReq, int iLayerId)
{
	if (!resolution_changed(pReq))
		return;
	TFourCC tFourCC = AL_PixMapBuffer_GetFourCC(pStatus->pSrcBuf);
	TDimension tDim = AL_PixMapBuffer_GetDimension(pStatus->pSrcBuf);
	uint32_t uBitDepth = AL_GetBitDepth(tFourCC);
	// The last argument is true for a layer above the base whose field holds 7, the value by which
	// HEVC marks a multilayer extension SPS.
	AL_HEVC_SetSpsSize(pSPS, uint32_t(AL_GetChromaMode(tFourCC)), uBitDepth, uBitDepth,
	                   uint32_t(tDim.iWidth), uint32_t(tDim.iHeight),
	                   iLayerId != 0 && pSPS->sps_ext_or_max_sub_layers_minus1 == 7);
	pSPS->sps_seq_parameter_set_id = pReq->uResIdx;
}

uint8_t AL_HEVC_UpdatePps(THevcPps *pPPS, const TEncSettings *pSettings,
                          const TEncPicStatus *pStatus, const TEncRequestBytes *pReq, int)
{
	pPPS->init_qp_minus26 = init_qp_minus26(pStatus);
	set_tile_grid(pPPS, pStatus);
	pPPS->diff_cu_qp_delta_depth = pStatus->uCuQpDeltaDepth;
	// Handled before the resolution check, so that new offsets also reach the PPS when the size
	// stays the same.
	if (pReq->bFilterOffsetsChanged) {
		const TEncChanParam &ch = pSettings->tChParam[0];
		AL_HEVC_SetDeblockingParam(pPPS, IsGdrOn(pSettings), ch.eEncTools, ch.uPpsParam,
		                           pReq->iBetaOffset, pReq->iTcOffset);
	}
	if (!resolution_changed(pReq))
		return 0;
	pPPS->pps_pic_parameter_set_id = pReq->uResIdx;
	pPPS->pps_seq_parameter_set_id = pReq->uResIdx;
	return 1;
}
}

/* The HEVC tile grid of a picture as the channel manager hands it to the parameter-set writer:
 * 16-bit entries of the status's tile area, the widths of all tile columns but the last, then the
 * heights of all tile rows but the last, in CTBs. Each list keeps its own entries whatever the
 * number of columns, so both sides must read and write the area through these functions. */
#ifndef ZERCAM_ALCODEC_TILE_AREA_H
#define ZERCAM_ALCODEC_TILE_AREA_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_common_enc/enc_pic_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The most tile rows a grid of ICOLS columns can list; at least 1. */
static inline int AL_TileArea_MaxRows(int iCols)
{
	int iRows = AL_ENC_TILE_AREA_SLOTS - (iCols - 1) + 1;
	return iRows < 1 ? 1 : iRows;
}

/* Stores ICOLS columns and IROWS rows with their sizes; a grid the area cannot list is stored as
 * one column (no tiles) over IROWS rows, and the result is 0. */
static inline int AL_TileArea_Write(TEncPicStatus *pStatus, const uint16_t *pColWidths, int iCols,
                                    const uint16_t *pRowHeights, int iRows)
{
	pStatus->uNumSlices = (uint16_t)iRows;
	if (iCols < 1 || iRows < 1 || iRows > AL_TileArea_MaxRows(iCols)) {
		pStatus->uNumTileCols = 1;
		return 0;
	}
	pStatus->uNumTileCols = (uint16_t)iCols;
	for (int i = 0; i < iCols - 1; i++)
		pStatus->uTileArea[i] = pColWidths[i];
	for (int j = 0; j < iRows - 1; j++)
		pStatus->uTileArea[iCols - 1 + j] = pRowHeights[j];
	return 1;
}

/* Width of column I, below the number of columns minus 1. */
static inline uint16_t AL_TileArea_ColumnWidth(const TEncPicStatus *pStatus, int i)
{
	return pStatus->uTileArea[i];
}

/* Height of row J, below the number of rows minus 1. */
static inline uint16_t AL_TileArea_RowHeight(const TEncPicStatus *pStatus, int j)
{
	int iCols = pStatus->uNumTileCols < 1 ? 1 : pStatus->uNumTileCols;
	return pStatus->uTileArea[iCols - 1 + j];
}

#ifdef __cplusplus
}
#endif

#endif

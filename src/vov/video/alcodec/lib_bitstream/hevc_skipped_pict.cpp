#include "src/vov/video/alcodec/lib_bitstream/skipped_picture.h"

#include <algorithm>

#include "src/vov/video/alcodec/lib_bitstream/cabac_encoder.h"
#include "src/vov/video/alcodec/lib_bitstream/skipped_picture_record.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

struct Context {
	uint8_t uState;
	uint8_t uMPS;
};

// Contexts of initType 1 at SliceQpY 26: split_cu_flag, cu_skip_flag by ctxInc, merge_idx's
// first bin. initType 2 gives the same states at QP 26, so either cabac_init_flag decodes.
struct Contexts {
	Context split{16, 0};
	Context skip[3] = {{15, 0}, {8, 1}, {16, 1}};
	Context merge{16, 0};
};

struct Rect {
	int x0, y0, x1, y1;
};

// Codes one tile's coding quadtrees, every coding unit skipped with merge candidate 0.
class TileCoder {
public:
	TileCoder(TBitStreamLite *pBS, int iPicWidth, int iPicHeight, int iLog2MinCu, Rect tile)
	        : m_pBS(pBS), m_iPicWidth(iPicWidth), m_iPicHeight(iPicHeight),
	          m_iLog2MinCu(iLog2MinCu), m_tile(tile)
	{
		CabacEncoder_Init(&m_enc);
	}

	// Only CUs that lie fully inside the picture are coded; one that crosses the right or
	// bottom edge is split without a split_cu_flag, and the parts outside are absent.
	void quadtree(int x, int y, int iLog2Size)
	{
		if (x >= m_iPicWidth || y >= m_iPicHeight)
			return;
		int iSize = 1 << iLog2Size;
		if (x + iSize > m_iPicWidth || y + iSize > m_iPicHeight) {
			int iHalf = iSize / 2;
			quadtree(x, y, iLog2Size - 1);
			quadtree(x + iHalf, y, iLog2Size - 1);
			quadtree(x, y + iHalf, iLog2Size - 1);
			quadtree(x + iHalf, y + iHalf, iLog2Size - 1);
			return;
		}
		// Neighbours are skipped CUs no deeper than this one, so split_cu_flag keeps ctxInc
		// 0.
		if (iLog2Size > m_iLog2MinCu)
			decision(m_ctx.split, 0);
		// A neighbour counts when it lies in the picture and in this tile (H.265 6.4.1).
		int iCtxInc = (x > m_tile.x0) + (y > m_tile.y0);
		decision(m_ctx.skip[iCtxInc], 1);
		decision(m_ctx.merge, 0);
	}

	void terminate(uint8_t uBin)
	{
		CabacEncoder_EncodeTerminate(m_pBS, &m_enc, uBin);
		m_iBins++;
	}

	void flush() { CabacEncoder_Flush(m_pBS, &m_enc); }

	int bins() const { return m_iBins; }

private:
	void decision(Context &ctx, uint8_t uBin)
	{
		CabacEncoder_EncodeDecision(m_pBS, &m_enc, &ctx.uState, &ctx.uMPS, uBin);
		m_iBins++;
	}

	TBitStreamLite *m_pBS;
	int m_iPicWidth;
	int m_iPicHeight;
	int m_iLog2MinCu;
	Rect m_tile;
	TCabacEncoder m_enc;
	Contexts m_ctx;
	int m_iBins = 0;
};

bool covers(const uint16_t *pSizes, int iCount, int iCtbs)
{
	int iSum = 0;
	for (int i = 0; i < iCount; i++) {
		if (pSizes[i] == 0)
			return false;
		iSum += pSizes[i];
	}
	return iSum == iCtbs;
}

int round_up_int(int iValue, int iAlign)
{
	return (iValue + iAlign - 1) / iAlign * iAlign;
}

} // namespace

extern "C" {

int AL_HEVC_GenerateSkippedPicture(TSkippedPicture *pSkipPict, int iWidth, int iHeight,
                                   uint8_t uLog2MaxCuSize, uint8_t uLog2MinCuSize, int iNumTileCols,
                                   int iNumTileRows, const uint16_t *pTileWidths,
                                   const uint16_t *pTileHeights)
{
	if (!pSkipPict)
		return 0;
	if (!pSkipPict->pBuffer)
		return alcodec::no_skipped_picture(pSkipPict);
	AL_Assert(iWidth > 0 && iHeight > 0 && uLog2MinCuSize >= 3 &&
	          uLog2MinCuSize <= uLog2MaxCuSize && uLog2MaxCuSize <= 6);
	// The picture's size in the SPS: whole minimum CUs.
	int iPicWidth = round_up_int(iWidth, 1 << uLog2MinCuSize);
	int iPicHeight = round_up_int(iHeight, 1 << uLog2MinCuSize);
	int iCtbSize = 1 << uLog2MaxCuSize;
	if (iNumTileCols < 1 || iNumTileRows < 1 ||
	    int64_t(iNumTileCols) * iNumTileRows > AL_SKIP_MAX_TILES ||
	    !covers(pTileWidths, iNumTileCols, round_up_int(iPicWidth, iCtbSize) / iCtbSize) ||
	    !covers(pTileHeights, iNumTileRows, round_up_int(iPicHeight, iCtbSize) / iCtbSize))
		return alcodec::no_skipped_picture(pSkipPict);

	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, pSkipPict->pBuffer, pSkipPict->iBufSize);
	int iBins = 0;
	int iTile = 0;
	int iTileY = 0;
	for (int row = 0; row < iNumTileRows; row++) {
		int iTileX = 0;
		int iTileBottom = std::min(iPicHeight, iTileY + pTileHeights[row] * iCtbSize);
		for (int col = 0; col < iNumTileCols; col++, iTile++) {
			int iTileRight = std::min(iPicWidth, iTileX + pTileWidths[col] * iCtbSize);
			bool bLastTile = iTile == iNumTileCols * iNumTileRows - 1;
			int iPrevBitsCount = AL_BitStreamLite_GetBitsCount(&bs);
			TileCoder coder(&bs, iPicWidth, iPicHeight, uLog2MinCuSize,
			                {iTileX, iTileY, iTileRight, iTileBottom});
			for (int y = iTileY; y < iTileBottom; y += iCtbSize)
				for (int x = iTileX; x < iTileRight; x += iCtbSize) {
					coder.quadtree(x, y, uLog2MaxCuSize);
					bool bLastCtb = x + iCtbSize >= iTileRight &&
					                y + iCtbSize >= iTileBottom;
					// end_of_slice_segment_flag, then end_of_subset_one_bit.
					coder.terminate(bLastTile && bLastCtb);
					if (bLastCtb && !bLastTile)
						coder.terminate(1);
				}
			coder.flush();
			int iBitsCount = AL_BitStreamLite_GetBitsCount(&bs);
			AL_Assert(((iBitsCount - iPrevBitsCount) % 8) == 0);
			pSkipPict->iTileSizes[iTile] = (iBitsCount - iPrevBitsCount) / 8;
			iBins = coder.bins();
			iTileX = iTileRight;
		}
		iTileY = iTileBottom;
	}
	if (bs.isOverflow)
		return alcodec::no_skipped_picture(pSkipPict);
	pSkipPict->iNumBits = AL_BitStreamLite_GetBitsCount(&bs);
	pSkipPict->iNumBins = iBins;
	pSkipPict->iNumTiles = iNumTileCols * iNumTileRows;
	return 1;
}
}

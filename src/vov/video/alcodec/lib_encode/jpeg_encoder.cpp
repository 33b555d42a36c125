/*
 * Implements the JPEG side of the encoder's operation table. Setup adjusts the channel's options
 * and pixel density, table building fills the EP1 buffer for the core, and after encoding the
 * core's part entry in the stream buffer is turned into stream metadata sections. The parameter
 * set step has nothing to do and just reports success.
 */
#include <cstring>

#include "src/vov/video/alcodec/lib_common/buf_common.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "src/vov/video/alcodec/lib_encode/encoder_ops.h"
#include "src/vov/video/alcodec/lib_encode/jpeg_tables.h"

namespace {

constexpr uint32_t kEncOptionBit2 = 1u << 2;

bool JpegShouldReleaseSource(const TEncPicStatus *)
{
	return true;
}

void JpegBuildTables(TEncCtx *pCtx, TBufferEP *pBufEP)
{
	const TEncChanParam &ch = pCtx->pSettings->tChParam[0];
	pBufEP->uFlags = 0;
	// Cleared first because the builders write only their own areas; the flag is raised again once
	// the tables are complete.
	AL_CleanupMemory(pBufEP->tMD.pVirtualAddr, pBufEP->tMD.uSize);
	bool bChroma = AL_GET_CHROMA_MODE(ch.ePicFormat) != 0;
	// Lossless coding has no quantisation, and its Huffman part starts at offset 0, where the
	// quantisation tables would otherwise be.
	if (!ch.LossLess)
		JpegBuildQuantTables(ch.tRCParam.iInitialQP, bChroma, pBufEP);
	JpegBuildHuffmanTables(bChroma, ch.LossLess, pBufEP);
	pBufEP->uFlags |= AL_EP1_TABLES_PRESENT;
}

void JpegInitHighLevelSyntax(TEncCtx *, TEncChanParam *pChParam, const TEncSettings *pSettings)
{
	pChParam->eEncOptions &= ~kEncOptionBit2;
	setDensity(pSettings->eAspectRatio, &pChParam->X_Density, &pChParam->Y_Density);
}

bool JpegUpdateParameterSets(TEncCtx *, int, uint8_t)
{
	return true;
}

// The JPEG core writes the whole picture as one part; its table entry is checked against the
// buffer like any other.
uint32_t JpegGenerateSections(TEncCtx *, const TEncPicStatus *pPicStatus, const TEncRequestBytes *,
                              TBuffer *pStream, int)
{
	auto *pMeta = reinterpret_cast<TStreamMetaData *>(
	        AL_Buffer_GetMetaData(pStream, AL_META_TYPE_STREAM));
	const uint8_t *pData = AL_Buffer_GetData(pStream);
	uint32_t uSize = AL_Buffer_GetSize(pStream);
	// The sum is taken in 64 bits so that a large offset cannot wrap round and pass the size
	// check.
	if (!pMeta || !pData || pPicStatus->iNumParts < 1 ||
	    uint64_t(pPicStatus->uStreamPartOffset) + sizeof(TStreamPart) > uSize)
		return AL_ERR_STREAM_OVERFLOW;
	TStreamPart part;
	// Copied out because the entry's offset within the byte buffer need not suit the struct's
	// alignment.
	std::memcpy(&part, pData + pPicStatus->uStreamPartOffset, sizeof part);
	// The sign tests come first: a negative value cast to unsigned would become huge.
	if (part.iOffset < 0 || part.iSize < 0 ||
	    uint64_t(part.iOffset) + uint64_t(part.iSize) > uSize)
		return AL_ERR_STREAM_OVERFLOW;
	// The picture takes two sections, its data and an empty end-of-frame marker. If either cannot
	// be added the count goes back to this value, so no data section is left without its marker.
	uint16_t uFirst = pMeta->uNumSection;
	if (AL_StreamMetaData_AddSection(pMeta, uint32_t(part.iOffset), uint32_t(part.iSize), 0,
	                                 part.iNalType, part.iSliceType) < 0 ||
	    AL_StreamMetaData_AddSection(pMeta, 0, 0, AL_SECTION_END_FRAME_FLAG, -1, -1) < 0) {
		pMeta->uNumSection = uFirst;
		return AL_ERR_TOO_MANY_SLICES;
	}
	return 0;
}

} // namespace

extern "C" void AL_JPEG_InitEncoderOps(TEncCtx *pCtx)
{
	pCtx->encoder = {JpegShouldReleaseSource, JpegBuildTables, JpegInitHighLevelSyntax,
	                 JpegUpdateParameterSets, JpegGenerateSections};
}

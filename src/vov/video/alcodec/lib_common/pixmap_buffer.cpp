/*
 * Keeps the picture layout of a buffer in a pixel-map record attached to it. Creation attaches a
 * record without planes; later calls each add one chunk of memory and point the described planes
 * at offsets inside it. The getters go from the record to the plane and on to its chunk, and
 * answer null, zero or -1 when a step is missing. The record's fields are read and written here
 * without a lock, so callers have to keep writers and readers apart.
 */
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"

namespace {

// The record begins with its metadata header, so the header's address is also the record's.
// Callers must expect null.
TPixMapMetaData *pixmap_of(TBuffer const *pBuf)
{
	return reinterpret_cast<TPixMapMetaData *>(AL_Buffer_GetMetaData(pBuf, AL_META_TYPE_PIXEL));
}

// Plane ids index tPlanes directly, so this check is what bounds each access to that array.
bool valid_plane_id(int ePlaneId)
{
	return ePlaneId >= 0 && ePlaneId < AL_PLANE_MAX_ENUM;
}

// The plane's entry; null without pixel-map record or for an id that names no plane.
const TPlane *plane_of(TBuffer const *pBuf, int ePlaneId)
{
	TPixMapMetaData *pMeta = pixmap_of(pBuf);
	if (!pMeta || !valid_plane_id(ePlaneId))
		return nullptr;
	return &pMeta->tPlanes[ePlaneId];
}

// The plane's chunk as a buffer chunk index; -1 (out of range) for an absent plane.
int8_t chunk_of(const TPlane *pPlane)
{
	// The range is tested before narrowing: an index of 256 would otherwise become 0 and name a
	// real chunk.
	return pPlane->iChunkIdx >= 0 && pPlane->iChunkIdx < AL_BUFFER_MAX_CHUNK
	               ? int8_t(pPlane->iChunkIdx)
	               : int8_t(-1);
}

bool valid_descriptions(const TPlaneDescription *pPlDescriptions, int iNbPlanes)
{
	// A null list is accepted when there are no planes; add_planes then still adds the chunk.
	if (iNbPlanes > 0 && !pPlDescriptions)
		return false;
	for (int i = 0; i < iNbPlanes; i++) {
		if (!valid_plane_id(pPlDescriptions[i].ePlaneId))
			return false;
	}
	return true;
}

void place_planes(TPixMapMetaData *pMeta, int8_t iChunkIdx,
                  const TPlaneDescription *pPlDescriptions, int iNbPlanes)
{
	for (int i = 0; i < iNbPlanes; i++) {
		const TPlaneDescription &tDesc = pPlDescriptions[i];
		// Replaces whatever the entry held. If an id appears twice the last description wins, and
		// a plane placed earlier moves to the new chunk while its old chunk stays in the buffer.
		pMeta->tPlanes[tDesc.ePlaneId] = TPlane{iChunkIdx, tDesc.iOffset, tDesc.iPitch};
	}
}

// Adds a chunk with ADD_CHUNK and places the described planes in it; every plane id is checked
// before anything is added.
template <class AddChunk>
int add_planes(TBuffer *pBuf, const TPlaneDescription *pPlDescriptions, int iNbPlanes,
               AddChunk add_chunk)
{
	TPixMapMetaData *pMeta = pixmap_of(pBuf);
	if (!pMeta || !valid_descriptions(pPlDescriptions, iNbPlanes))
		return 0;
	// Runs only after the checks above, so a bad description cannot leave behind a chunk that no
	// plane uses. A negative index means the chunk was not added, and the planes stay as they
	// were.
	int8_t iChunkIdx = add_chunk();
	if (iChunkIdx < 0)
		return 0;
	place_planes(pMeta, iChunkIdx, pPlDescriptions, iNbPlanes);
	return 1;
}

// Applies CHANGE to the buffer's pixel-map record: 1, or 0 without one.
template <class Change>
int change_pixmap(TBuffer *pBuf, Change change)
{
	TPixMapMetaData *pMeta = pixmap_of(pBuf);
	if (!pMeta)
		return 0;
	change(*pMeta);
	return 1;
}

} // namespace

extern "C" {

TBuffer *AL_PixMapBuffer_Create(TAllocator *pAllocator, PFN_RefCount_CallBack pCallBack,
                                TDimension tDim, TFourCC tFourCC)
{
	TBuffer *pBuf = AL_Buffer_Create(pAllocator, pCallBack);
	if (!pBuf)
		return nullptr;
	TPixMapMetaData *pMeta = AL_PixMapMetaData_CreateEmpty(tFourCC);
	if (!pMeta) {
		AL_Buffer_Destroy(pBuf);
		return nullptr;
	}
	// Only the record's size is set here; the buffer has no chunk from this function, and the
	// planes are added by separate calls.
	pMeta->tDim = tDim;
	if (!AL_Buffer_AddMetaData(pBuf, &pMeta->tMeta)) {
		// The record was not attached, so destroying the buffer would not free it; it has to go
		// through its own callback first.
		pMeta->tMeta.MetaDestroy(&pMeta->tMeta);
		AL_Buffer_Destroy(pBuf);
		return nullptr;
	}
	return pBuf;
}

int AL_PixMapBuffer_Allocate_And_AddPlanes(TBuffer *pBuf, uint32_t zSize, uint8_t bEmpty,
                                           void *pChunkUser,
                                           const TPlaneDescription *pPlDescriptions, int iNbPlanes,
                                           const char *pName)
{
	// The allocation is wrapped in a lambda so that add_planes can put it off until the
	// descriptions have been checked.
	return add_planes(pBuf, pPlDescriptions, iNbPlanes, [&] {
		return AL_Buffer_AllocateChunkNamed(pBuf, zSize, bEmpty, pChunkUser, pName);
	});
}

int AL_PixMapBuffer_AddPlanes(TBuffer *pBuf, AL_HANDLE hChunk, uint32_t zSize, uint8_t bEmpty,
                              void *pChunkUser, const TPlaneDescription *pPlDescriptions,
                              int iNbPlanes)
{
	// If the checks fail, hChunk is never handed to the buffer and stays with the caller.
	return add_planes(pBuf, pPlDescriptions, iNbPlanes, [&] {
		return AL_Buffer_AddChunk(pBuf, hChunk, zSize, bEmpty, pChunkUser);
	});
}

uint8_t *AL_PixMapBuffer_GetPlaneAddress(TBuffer const *pBuf, int ePlaneId)
{
	const TPlane *pPlane = plane_of(pBuf, ePlaneId);
	if (!pPlane)
		return nullptr;
	uint8_t *pChunk = AL_Buffer_GetDataChunk(pBuf, chunk_of(pPlane));
	// The offset is added only to a real chunk address; added to null, it would give a pointer
	// that passes a null test. A plane at offset 2073600 starts that many bytes into its chunk.
	return pChunk ? pChunk + pPlane->iOffset : nullptr;
}

AL_PADDR AL_PixMapBuffer_GetPlanePhysicalAddress(TBuffer const *pBuf, int ePlaneId)
{
	const TPlane *pPlane = plane_of(pBuf, ePlaneId);
	if (!pPlane)
		return 0;
	AL_PADDR uChunk = AL_Buffer_GetPhysicalAddressChunk(pBuf, chunk_of(pPlane));
	// A physical address of 0 means no chunk, so the offset is not added to it.
	return uChunk ? uChunk + AL_PADDR(pPlane->iOffset) : 0;
}

int AL_PixMapBuffer_GetPlanePitch(TBuffer const *pBuf, int ePlaneId)
{
	const TPlane *pPlane = plane_of(pBuf, ePlaneId);
	// The pitch is given only for a plane whose chunk index is in range; otherwise the answer is
	// 0, whatever the entry holds.
	return pPlane && chunk_of(pPlane) >= 0 ? pPlane->iPitch : 0;
}

int AL_PixMapBuffer_GetPlaneChunkIdx(TBuffer const *pBuf, int ePlaneId)
{
	const TPlane *pPlane = plane_of(pBuf, ePlaneId);
	// Gives the stored index as it is, without the range test of chunk_of.
	return pPlane ? pPlane->iChunkIdx : -1;
}

TDimension AL_PixMapBuffer_GetDimension(TBuffer const *pBuf)
{
	TPixMapMetaData *pMeta = pixmap_of(pBuf);
	return pMeta ? pMeta->tDim : TDimension{0, 0};
}

int AL_PixMapBuffer_SetDimension(TBuffer *pBuf, TDimension tDim)
{
	// Offsets and pitches of planes already placed are not recomputed, so they must still suit the
	// new size.
	return change_pixmap(pBuf, [tDim](TPixMapMetaData &tMeta) { tMeta.tDim = tDim; });
}

TFourCC AL_PixMapBuffer_GetFourCC(TBuffer const *pBuf)
{
	TPixMapMetaData *pMeta = pixmap_of(pBuf);
	return pMeta ? pMeta->tFourCC : 0;
}

int AL_PixMapBuffer_SetFourCC(TBuffer *pBuf, TFourCC tFourCC)
{
	// Changes the code alone; the planes keep their layout, which has to match the new format.
	return change_pixmap(pBuf, [tFourCC](TPixMapMetaData &tMeta) { tMeta.tFourCC = tFourCC; });
}
}

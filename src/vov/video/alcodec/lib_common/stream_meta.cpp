/*
 * Keeps a stream buffer's sections in a separately allocated array of fixed capacity that belongs
 * to the record. The adders refuse a full record with -1, and the functions that modify a section
 * assert that its index is in use. List order and byte order may differ, because an SEI can be
 * inserted ahead of sections that were written earlier. An index therefore holds only until the
 * next such insertion or until the list is cleared.
 */
#include "src/vov/video/alcodec/lib_common/stream_meta.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "src/vov/video/alcodec/lib_common/meta_record.h"
#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

// The section array comes from Rtos_Malloc and the record from new_record, so each is released in
// its own way; the array goes first because its pointer lives in the record.
bool destroy_stream(TMetaData *pMeta)
{
	auto *pMetaData = reinterpret_cast<TStreamMetaData *>(pMeta);
	Rtos_Free(pMetaData->pSections);
	delete pMetaData;
	return true;
}

TMetaData *clone_stream(TMetaData *pMeta)
{
	TStreamMetaData *pCopy =
	        AL_StreamMetaData_Clone(reinterpret_cast<TStreamMetaData *>(pMeta));
	return pCopy ? &pCopy->tMeta : nullptr;
}

bool is_full(TStreamMetaData const *pMetaData)
{
	return pMetaData->uNumSection >= pMetaData->uMaxNumSection;
}

using alcodec::param_words::kNoSliceType;

} // namespace

extern "C" {

// The array is allocated before the record, so a failure of the second allocation has just the
// array to give back.
TStreamMetaData *AL_StreamMetaData_Create(uint16_t uMaxNumSection)
{
	if (uMaxNumSection == 0)
		return nullptr;
	auto *pSections = static_cast<TStreamSection *>(
	        Rtos_Malloc(sizeof(TStreamSection) * size_t(uMaxNumSection)));
	if (!pSections)
		return nullptr;
	auto *pMetaData = alcodec::new_record<TStreamMetaData>(AL_META_TYPE_STREAM, clone_stream,
	                                                       destroy_stream);
	if (!pMetaData) {
		Rtos_Free(pSections);
		return nullptr;
	}
	pMetaData->pSections = pSections;
	pMetaData->uMaxNumSection = uMaxNumSection;
	return pMetaData;
}

// The copy gets its own array with the same capacity, so either record can be changed or destroyed
// without touching the other. Only the used entries are copied.
TStreamMetaData *AL_StreamMetaData_Clone(TStreamMetaData *pMetaData)
{
	TStreamMetaData *pCopy = AL_StreamMetaData_Create(pMetaData->uMaxNumSection);
	if (!pCopy)
		return nullptr;
	pCopy->uTemporalID = pMetaData->uTemporalID;
	pCopy->uNumSection = pMetaData->uNumSection;
	std::copy_n(pMetaData->pSections, pMetaData->uNumSection, pCopy->pSections);
	return pCopy;
}

int AL_StreamMetaData_AddSection(TStreamMetaData *pMetaData, uint32_t uOffset, uint32_t uLength,
                                 uint32_t uFlags, int32_t iNalType, int32_t iSliceType)
{
	if (is_full(pMetaData))
		return -1;
	// The index is the old count. Since the capacity is itself 16 bits and the record is not full
	// here, the increment cannot wrap.
	uint16_t uSectionID = pMetaData->uNumSection++;
	pMetaData->pSections[uSectionID] =
	        TStreamSection{uOffset, uLength, uFlags, iNalType, iSliceType};
	return uSectionID;
}

int AL_StreamMetaData_AddSeiSection(TStreamMetaData *pMetaData, uint8_t bInsertAfterConfig,
                                    uint32_t uOffset, uint32_t uLength, int32_t iNalType)
{
	if (!bInsertAfterConfig)
		return AL_StreamMetaData_AddSection(pMetaData, uOffset, uLength, 0, iNalType,
		                                    kNoSliceType);
	// This path does not go through AL_StreamMetaData_AddSection, so it needs its own check: the
	// shift below writes one entry past the current last one.
	if (is_full(pMetaData))
		return -1;
	// Only the list order changes: a reader walking it meets the SEI after the parameter sets,
	// wherever its bytes lie in the buffer.
	int iSectionID =
	        AL_StreamMetaData_GetLastSectionOfFlag(pMetaData, AL_SECTION_CONFIG_FLAG) + 1;
	TStreamSection *pSections = pMetaData->pSections;
	// Copying from the back keeps overlapping entries intact. With two config sections followed by
	// a slice, the SEI takes index 2 and the slice moves from 2 to 3, so an index saved earlier
	// for the slice is now stale. Without a config section the search gives -1, the index is 0 and
	// the whole list moves.
	std::copy_backward(pSections + iSectionID, pSections + pMetaData->uNumSection,
	                   pSections + pMetaData->uNumSection + 1);
	pSections[iSectionID] = TStreamSection{uOffset, uLength, AL_SECTION_SEI_PREFIX_FLAG,
	                                       iNalType, kNoSliceType};
	pMetaData->uNumSection++;
	return iSectionID;
}

void AL_StreamMetaData_ChangeSection(TStreamMetaData *pMetaData, uint16_t uSectionID,
                                     uint32_t uOffset, uint32_t uLength, int32_t iNalType,
                                     int32_t iSliceType)
{
	AL_Assert(pMetaData && uSectionID < pMetaData->uNumSection);
	TStreamSection &tSection = pMetaData->pSections[uSectionID];
	tSection.uOffset = uOffset;
	tSection.uLength = uLength;
	tSection.iNalType = iNalType;
	tSection.iSliceType = iSliceType;
}

void AL_StreamMetaData_SetSectionFlags(TStreamMetaData *pMetaData, uint16_t uSectionID,
                                       uint32_t uFlags)
{
	AL_Assert(pMetaData && uSectionID < pMetaData->uNumSection);
	pMetaData->pSections[uSectionID].uFlags = uFlags;
}

void AL_StreamMetaData_ClearAllSections(TStreamMetaData *pMetaData)
{
	AL_Assert(pMetaData);
	// Only the count is reset; the array and its capacity stay for the next picture.
	pMetaData->uNumSection = 0;
}

int AL_StreamMetaData_GetLastSectionOfFlag(TStreamMetaData *pMetaData, uint32_t uFlags)
{
	for (int i = pMetaData->uNumSection - 1; i >= 0; i--) {
		// One shared bit is enough for a match, so a mask of several flags finds the last section
		// carrying any of them, and a mask of 0 finds nothing.
		if (pMetaData->pSections[i].uFlags & uFlags)
			return i;
	}
	return -1;
}

uint32_t AL_StreamMetaData_GetUnusedStreamPart(TStreamMetaData *pMetaData)
{
	// The maximum over all sections is needed because the last one in the list need not lie last
	// in the buffer: offset 300 with length 50, followed by offset 100 with length 200, gives 350.
	// The 64-bit sum keeps an end past 4 GiB from wrapping to a small offset.
	uint64_t uEnd = 0;
	for (int i = 0; i < pMetaData->uNumSection; i++) {
		const TStreamSection &tSection = pMetaData->pSections[i];
		uEnd = std::max(uEnd, uint64_t(tSection.uOffset) + tSection.uLength);
	}
	// Sections lie inside a buffer of 32-bit size; a range past 4 GiB stops at its end.
	return uint32_t(std::min<uint64_t>(uEnd, std::numeric_limits<uint32_t>::max()));
}
}

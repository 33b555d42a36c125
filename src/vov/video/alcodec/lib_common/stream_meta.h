/* The section list of a stream buffer (the record itself is in al_buffer.h). The NAL writer fills
 * it in order for each picture part written into the buffer; the encoder front end reads it. */
#ifndef ZERCAM_ALCODEC_STREAM_META_H
#define ZERCAM_ALCODEC_STREAM_META_H

#include "al_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room for UMAXNUMSECTION sections; NULL for 0 or on a shortage. */
TStreamMetaData *AL_StreamMetaData_Create(uint16_t uMaxNumSection);
TStreamMetaData *AL_StreamMetaData_Clone(TStreamMetaData *pMetaData);
/* The new section's index, or -1 when the record is full. */
int AL_StreamMetaData_AddSection(TStreamMetaData *pMetaData, uint32_t uOffset, uint32_t uLength,
                                 uint32_t uFlags, int32_t iNalType, int32_t iSliceType);
/* With BINSERTAFTERCONFIG the SEI goes right after the last access-unit delimiter or parameter
 * set (first when there is none); otherwise it is appended. The index, or -1 when full. */
int AL_StreamMetaData_AddSeiSection(TStreamMetaData *pMetaData, uint8_t bInsertAfterConfig,
                                    uint32_t uOffset, uint32_t uLength, int32_t iNalType);
/* Keeps the section's flags. */
void AL_StreamMetaData_ChangeSection(TStreamMetaData *pMetaData, uint16_t uSectionID,
                                     uint32_t uOffset, uint32_t uLength, int32_t iNalType,
                                     int32_t iSliceType);
void AL_StreamMetaData_SetSectionFlags(TStreamMetaData *pMetaData, uint16_t uSectionID,
                                       uint32_t uFlags);
void AL_StreamMetaData_ClearAllSections(TStreamMetaData *pMetaData);
/* The last section sharing a flag with UFLAGS, or -1. */
int AL_StreamMetaData_GetLastSectionOfFlag(TStreamMetaData *pMetaData, uint32_t uFlags);
/* The first byte offset after every section; 0 without sections. */
uint32_t AL_StreamMetaData_GetUnusedStreamPart(TStreamMetaData *pMetaData);

#ifdef __cplusplus
}
#endif

#endif

/* The stream sections of a finished AVC or HEVC picture part: the header units written in software
 * in front of the hardware's slice data, the slices themselves, filler and the end-of-frame marker,
 * and SEI messages a caller adds to a finished stream buffer.
 *
 * Stream-buffer layout: the header area [0, H) takes the units written here, [H, H + 256) is room
 * for prefix SEI added later, and the hardware writes from H + 256 on. H is 256 unless a channel's
 * largest header set needs more. */
#ifndef ZERCAM_ALCODEC_SECTIONS_H
#define ZERCAM_ALCODEC_SECTIONS_H

#include <stdint.h>

#include "al_buffer.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_pic_status.h"
#include "src/vov/video/alcodec/lib_common_enc/hdr_sei.h"
#include "src/vov/video/alcodec/lib_encode/nal_unit.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_DEFAULT_HEADER_AREA 256u
#define AL_PREFIX_SEI_ROOM 256u

/* Filler modes of the settings' eEnableFillerData. */
#define AL_FILLER_DISABLE 0u
#define AL_FILLER_ENC 1u
/* The payload is left for the application to write. */
#define AL_FILLER_APP 2u

/* Error codes of a picture part whose sections could not be recorded. */
#define AL_ERR_STREAM_OVERFLOW 136u
#define AL_ERR_TOO_MANY_SLICES 137u

typedef struct {
	uint32_t uInitialCpbRemovalDelay;
	uint32_t uCpbRemovalDelay;
	THDRSEIs tHDRSEIs;
} TSeiData;

/* What the header units of one picture part are built from. */
typedef struct {
	const THevcVps *pVps;
	const AL_TSps *pSps;
	const AL_TPps *pPps;
	uint8_t bMustWriteAud;
	/* AL_FILLER_ mode. */
	uint32_t eFillerMode;
	uint8_t bPpsChanged;
	/* NULL when no SEI message is enabled. */
	const TSeiData *pSeiData;
	/* AL_SEI_ bits. */
	uint32_t uSeiFlags;
	/* H of the layout above. */
	uint32_t uHeaderSize;
} TNalSelection;

/* Records the sections of one picture part in the stream buffer's stream record, writing its
 * header units and filler. Returns 0, AL_ERR_STREAM_OVERFLOW when a header unit does not fit in
 * the header area or a stream part lies outside the buffer, or AL_ERR_TOO_MANY_SLICES when the
 * section list is full; on an error the part adds no section. */
uint32_t GenerateNal(const TRbspEncodingOps *pOps, const TNalTypeSet *pTypes,
                     const TNalSelection *pSel, TBuffer *pStream, const TEncPicStatus *pStatus,
                     int iLayerId, int iNumSlices, uint8_t bSubframeLatency);

/* Adds one SEI unit with one message of the caller's payload to a finished stream buffer whose
 * header area is UHEADERSIZE bytes. A prefix SEI follows the last prefix SEI, or starts the room
 * behind the header area, and must end before the first slice; a suffix SEI follows everything.
 * Returns the section's index, or -1 for a negative type or size, a NULL payload with a size, a
 * unit that does not fit or a full section list. */
int AL_WriteSeiSection(int iCodec, const TNalTypeSet *pTypes, TBuffer *pStream, uint8_t bPrefix,
                       int iPayloadType, const uint8_t *pPayload, int iPayloadSize,
                       uint32_t uTempId, uint32_t uHeaderSize);

/* The bytes of the largest header set the selection gives a random-access picture (an IDR, or an
 * I picture with a recovery point), or -1 when one is over AL_MAX_RBSP_SIZE. */
int AL_GetMaxHeaderSetSize(const TRbspEncodingOps *pOps, const TNalTypeSet *pTypes,
                           const TNalSelection *pSel, int iLayerId, int iNumSlices,
                           uint8_t bSubframeLatency);

void AddFlagsToAllSections(TStreamMetaData *pMetaData, uint32_t uFlags);

#ifdef __cplusplus
}
#endif

#endif

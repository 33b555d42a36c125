/* The message of each error code the encoder library produces: 0 success, 1..127 warnings,
 * 128 and above errors. */
#ifndef ZERCAM_ALCODEC_ERROR_TEXT_H
#define ZERCAM_ALCODEC_ERROR_TEXT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* "Unknown error" for a code without a message of its own. */
const char *AL_ErrorCodeToText(uint32_t eErrorCode);

#ifdef __cplusplus
}
#endif

#endif

/* The settings records printed on standard output for diagnosis, one "name=value" line per field
 * in the records' field order. */
#ifndef ZERCAM_ALCODEC_SETTINGS_DUMP_H
#define ZERCAM_ALCODEC_SETTINGS_DUMP_H

#include "al_enc_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

void AL_Dump_TEncSettings(TEncSettings *pSettings);
void AL_Dump_TEncChanParam(TEncChanParam *pChParam);
void AL_Dump_TRCParam(TRCParam *pRCParam);
void AL_Dump_TGopParam(TGopParam *pGopParam);

#ifdef __cplusplus
}
#endif

#endif

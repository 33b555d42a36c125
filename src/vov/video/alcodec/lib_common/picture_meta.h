/* The picture record of a stream buffer: the type of the picture encoded into it. */
#ifndef ZERCAM_ALCODEC_PICTURE_META_H
#define ZERCAM_ALCODEC_PICTURE_META_H

#include "al_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The picture type of a record that no picture has ended in yet. */
#define AL_PICTURE_TYPE_NONE 9

typedef struct {
	TMetaData tMeta;
	int32_t ePictureType;
} TPictureMetaData;

/* Picture type AL_PICTURE_TYPE_NONE; NULL on a shortage. */
TPictureMetaData *AL_PictureMetaData_Create(void);
TPictureMetaData *AL_PictureMetaData_Clone(TPictureMetaData *pMeta);

#ifdef __cplusplus
}
#endif

#endif

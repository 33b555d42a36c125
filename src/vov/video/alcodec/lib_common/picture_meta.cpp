/*
 * Creates and copies the record that carries a picture type along with a buffer. The clone
 * callback placed in every new record leads to AL_PictureMetaData_Clone, which makes a fresh
 * record and copies just the type.
 */
#include "src/vov/video/alcodec/lib_common/picture_meta.h"

#include "src/vov/video/alcodec/lib_common/meta_record.h"

namespace {

TMetaData *clone_picture(TMetaData *pMeta)
{
	// The header is the record's first member, which is what allows the cast.
	TPictureMetaData *pCopy =
	        AL_PictureMetaData_Clone(reinterpret_cast<TPictureMetaData *>(pMeta));
	return pCopy ? &pCopy->tMeta : nullptr;
}

} // namespace

extern "C" {

TPictureMetaData *AL_PictureMetaData_Create(void)
{
	auto *pMeta = alcodec::new_record<TPictureMetaData>(AL_META_TYPE_PICTURE, clone_picture);
	if (pMeta)
		pMeta->ePictureType = AL_PICTURE_TYPE_NONE;
	return pMeta;
}

TPictureMetaData *AL_PictureMetaData_Clone(TPictureMetaData *pMeta)
{
	TPictureMetaData *pCopy = AL_PictureMetaData_Create();
	if (pCopy)
		pCopy->ePictureType = pMeta->ePictureType;
	return pCopy;
}
}

// How both generators leave the record when they give up.
#pragma once

#include "src/vov/video/alcodec/lib_bitstream/skipped_picture.h"

namespace alcodec {

// Zero counts, so no caller copies data that is not there.
inline int no_skipped_picture(TSkippedPicture *pSkipPict)
{
	pSkipPict->iNumBits = 0;
	pSkipPict->iNumBins = 0;
	pSkipPict->iNumTiles = 0;
	return 0;
}

} // namespace alcodec

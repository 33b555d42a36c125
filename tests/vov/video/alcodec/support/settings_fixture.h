// Channel settings as the codec API hands them to the checks: the library's defaults at a size,
// adjusted for their codec.
#pragma once

#include <cstdint>

#include "src/vov/video/alcodec/lib_common_enc/settings.h"

namespace zercam::test {

inline TEncSettings settings_for(AL_EProfile eProfile, uint16_t uWidth, uint16_t uHeight)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	TEncChanParam &ch = settings.tChParam[0];
	ch.eProfile = eProfile;
	ch.uEncWidth = ch.uSrcWidth = uWidth;
	ch.uEncHeight = ch.uSrcHeight = uHeight;
	AL_Settings_SetDefaultParam(&settings);
	return settings;
}

inline TEncSettings hevc_1080p()
{
	return settings_for(AL_PROFILE_HEVC_MAIN, 1920, 1080);
}

} // namespace zercam::test

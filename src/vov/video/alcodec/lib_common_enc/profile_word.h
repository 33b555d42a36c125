// What the encoder library reads from a profile word: the codec in the top byte, the profile_idc
// in the low byte, and the AVC constraint_set flags or the HEVC range-extension constraint flags
// in between.
#pragma once

#include <cstdint>

#include "al_enc_settings.h"

namespace alcodec::profile {

constexpr uint32_t codec(AL_EProfile eProfile)
{
	return AL_GET_CODEC(eProfile);
}

constexpr uint32_t idc(AL_EProfile eProfile)
{
	return eProfile & 0xFF;
}

constexpr bool has_bit(AL_EProfile eProfile, int iBit)
{
	return (eProfile >> iBit) & 1;
}

constexpr bool is_avc(AL_EProfile eProfile)
{
	return codec(eProfile) == AL_CODEC_AVC;
}

constexpr bool is_hevc(AL_EProfile eProfile)
{
	return codec(eProfile) == AL_CODEC_HEVC;
}

constexpr bool is_jpeg(AL_EProfile eProfile)
{
	return codec(eProfile) == AL_CODEC_JPEG;
}

constexpr bool is_hevc_rext(AL_EProfile eProfile)
{
	return is_hevc(eProfile) && idc(eProfile) == 4;
}

// HEVC range-extension constraint flags.
constexpr int kLowerBitRateFlag = 15;
constexpr int kIntraFlag = 17;
constexpr int kMaxMonochromeFlag = 18;
constexpr int kMax420Flag = 19;
constexpr int kMax8BitFlag = 21;
// AVC constraint_set3: the intra profiles.
constexpr int kAvcIntraFlag = 11;

constexpr bool is_avc_family(AL_EProfile eProfile, uint32_t uIdc)
{
	return is_avc(eProfile) && idc(eProfile) == uIdc;
}

constexpr bool is_intra_only(AL_EProfile eProfile)
{
	return (is_avc(eProfile) && has_bit(eProfile, kAvcIntraFlag)) ||
	       (is_hevc_rext(eProfile) && has_bit(eProfile, kIntraFlag));
}

constexpr bool allows_10_bits(AL_EProfile eProfile)
{
	return is_avc_family(eProfile, 110) || is_avc_family(eProfile, 122) ||
	       eProfile == AL_PROFILE_HEVC_MAIN10 ||
	       (is_hevc_rext(eProfile) && !has_bit(eProfile, kMax8BitFlag));
}

// The settings' bit depth is the larger of the luma and chroma depths.
constexpr uint8_t bit_depth(AL_EPicFormat ePicFormat)
{
	uint32_t uLuma = AL_GET_BITDEPTH_LUMA(ePicFormat);
	uint32_t uChroma = AL_GET_BITDEPTH_CHROMA(ePicFormat);
	return uint8_t(uLuma > uChroma ? uLuma : uChroma);
}

} // namespace alcodec::profile

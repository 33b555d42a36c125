// Which profiles take which bit depths and chroma modes, and which levels exist for a codec.
#include "src/vov/video/alcodec/lib_common/levels_limit.h"
#include "src/vov/video/alcodec/lib_common_enc/profile_word.h"
#include "src/vov/video/alcodec/lib_common_enc/settings_checks.h"

namespace {

using namespace alcodec::profile;

// Answers what a profile can carry and which profile a format needs. IsProfileCompatible joins two
// independent tests, one for bit depth and one for chroma mode, while the minimum profile
// functions all end in a search of one table keyed by codec, depth and chroma mode. Nothing is
// stored between calls, and a combination that is not covered gives false or AL_PROFILE_NONE.
bool takes_bit_depth(AL_EProfile eProfile, int iBitDepth)
{
	// 8 bits pass without a look at the profile. Of the other depths only 10 can pass, so 9 or 12
	// is refused for every profile.
	if (iBitDepth == 8)
		return true;
	return iBitDepth == 10 && allows_10_bits(eProfile);
}

bool takes_chroma_mode(AL_EProfile eProfile, AL_EChromaMode eChromaMode)
{
	switch (eChromaMode) {
	case AL_CHROMA_4_2_0:
		// Refuses only range extension profiles limited to monochrome; any other profile word
		// passes, even one that is not a known profile.
		return !(is_hevc_rext(eProfile) && has_bit(eProfile, kMaxMonochromeFlag));
	case AL_CHROMA_MONO:
		return is_avc_family(eProfile, 100) || is_avc_family(eProfile, 110) ||
		       is_avc_family(eProfile, 122) || is_jpeg(eProfile) || is_hevc_rext(eProfile);
	case AL_CHROMA_4_2_2:
		// A range extension profile must have both flags clear, since either one limits it to less
		// than 4:2:2.
		return is_avc_family(eProfile, 122) || eProfile == AL_PROFILE_JPEG ||
		       (is_hevc_rext(eProfile) && !has_bit(eProfile, kMaxMonochromeFlag) &&
		        !has_bit(eProfile, kMax420Flag));
	default:
		return false;
	}
}

struct MinimumProfile {
	uint32_t uCodec;
	int iBitDepth;
	AL_EChromaMode eChromaMode;
	AL_EProfile eProfile;
};

// Each key appears once, so row order does not matter. A profile added here must also be in
// kKnownProfiles, or AL_Settings_CheckValidity will report it.
constexpr MinimumProfile kMinimumProfiles[] = {
        {AL_CODEC_AVC, 8, AL_CHROMA_MONO, AL_PROFILE_AVC_HIGH},
        {AL_CODEC_AVC, 8, AL_CHROMA_4_2_0, AL_PROFILE_AVC_C_BASELINE},
        {AL_CODEC_AVC, 8, AL_CHROMA_4_2_2, AL_PROFILE_AVC_HIGH_422},
        {AL_CODEC_AVC, 10, AL_CHROMA_MONO, AL_PROFILE_AVC_HIGH10},
        {AL_CODEC_AVC, 10, AL_CHROMA_4_2_0, AL_PROFILE_AVC_HIGH10},
        {AL_CODEC_AVC, 10, AL_CHROMA_4_2_2, AL_PROFILE_AVC_HIGH_422},
        {AL_CODEC_HEVC, 8, AL_CHROMA_MONO, 0x1FC8004},
        {AL_CODEC_HEVC, 8, AL_CHROMA_4_2_0, AL_PROFILE_HEVC_MAIN},
        {AL_CODEC_HEVC, 8, AL_CHROMA_4_2_2, 0x1F08004},
        {AL_CODEC_HEVC, 10, AL_CHROMA_MONO, 0x1DC8004},
        {AL_CODEC_HEVC, 10, AL_CHROMA_4_2_0, AL_PROFILE_HEVC_MAIN10},
        {AL_CODEC_HEVC, 10, AL_CHROMA_4_2_2, 0x1D08004},
};

AL_EProfile minimum_profile(uint32_t uCodec, int iBitDepth, AL_EChromaMode eChromaMode)
{
	// All three keys must match exactly: AVC, 10 bits and 4:2:0 give AL_PROFILE_AVC_HIGH10, while
	// 12 bits match no row.
	for (const MinimumProfile &row : kMinimumProfiles)
		if (row.uCodec == uCodec && row.iBitDepth == iBitDepth &&
		    row.eChromaMode == eChromaMode)
			return row.eProfile;
	return AL_PROFILE_NONE;
}

} // namespace

extern "C" {

bool IsProfileCompatible(int iBitDepth, AL_EChromaMode eChromaMode, AL_EProfile eProfile)
{
	return takes_bit_depth(eProfile, iBitDepth) && takes_chroma_mode(eProfile, eChromaMode);
}

AL_EProfile getMinimumProfile(uint32_t uCodec, int iBitDepth, AL_EChromaMode eChromaMode)
{
	switch (uCodec) {
	case AL_CODEC_AVC:
		return getAvcMinimumProfile(iBitDepth, eChromaMode);
	case AL_CODEC_HEVC:
		return getHevcMinimumProfile(iBitDepth, eChromaMode);
	default:
		return AL_PROFILE_NONE;
	}
}

AL_EProfile getAvcMinimumProfile(int iBitDepth, AL_EChromaMode eChromaMode)
{
	return minimum_profile(AL_CODEC_AVC, iBitDepth, eChromaMode);
}

AL_EProfile getHevcMinimumProfile(int iBitDepth, AL_EChromaMode eChromaMode)
{
	return minimum_profile(AL_CODEC_HEVC, iBitDepth, eChromaMode);
}

bool CheckLevel(AL_EProfile eProfile, uint8_t uLevel)
{
	// The codec comes from the profile word, so the same level number may pass for one profile and
	// fail for another. JPEG accepts any level.
	switch (codec(eProfile)) {
	case AL_CODEC_AVC:
		return AL_AVC_CheckLevel(uLevel);
	case AL_CODEC_HEVC:
		return AL_HEVC_CheckLevel(uLevel);
	case AL_CODEC_JPEG:
		return true;
	default:
		return false;
	}
}
}

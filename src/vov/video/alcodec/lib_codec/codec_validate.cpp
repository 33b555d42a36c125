/*
 * Decides whether a channel's parameters can be given to the encoder, and brings some out-of-range
 * values into range on the way. The checks run in sequence and stop at the first refusal. They
 * work on the caller's block itself, so a later check sees what an earlier one adjusted, and a
 * refused block may come back partly changed.
 */
#include "src/vov/video/alcodec/lib_codec/codec_validate.h"

#include <algorithm>
#include <cstdio>

#include "src/vov/video/alcodec/lib_codec/codec_param_checks.h"
#include "src/vov/video/alcodec/lib_common_enc/settings_checks.h"

namespace {

constexpr uint32_t kMaxWidth = 2592;
constexpr uint32_t kMaxHeight = 4096;
// The encoder would keep each reconstructed picture for a reader this API does not have: the
// channel would stop once the pictures kept filled the output.
constexpr uint32_t kEncOptionRecOut = 0x40;

bool valid_profile(uint32_t eProfile)
{
	return eProfile == 66 || eProfile == 77 || eProfile == 100 || eProfile == 0x1000001 ||
	       eProfile == 0x4000000;
}

bool valid_pic_format(uint32_t ePicFormat)
{
	return ePicFormat == 0x88 || ePicFormat == 0x188 || ePicFormat == 0x288;
}

// Out-of-range levels are moved to the nearest bound rather than refused: an AVC level of 62
// becomes 51 and one of 5 becomes 10. HEVC stops at 50 and also limits the tier to 0 or 1.
// Profiles of other codecs pass unchanged.
void clamp_level(TEncChanParam &ch)
{
	uint32_t uCodec = AL_GET_CODEC(ch.eProfile);
	if (uCodec == AL_CODEC_AVC)
		ch.uLevel = uint8_t(std::clamp<int>(ch.uLevel, 10, 51));
	if (uCodec == AL_CODEC_HEVC) {
		ch.uLevel = uint8_t(std::clamp<int>(ch.uLevel, 10, 50));
		ch.uTier = std::min<uint8_t>(ch.uTier, 1);
	}
}

bool check(AL_CodecParam &param)
{
	TEncSettings &s = param.tEncSettings;
	TEncChanParam &ch = s.tChParam[0];
	// The library keeps one layer and one view: other counts would assert or divide by zero.
	if (s.NumLayer != 1 || s.NumView == 0)
		return false;
	uint32_t w = ch.uEncWidth;
	uint32_t h = ch.uEncHeight;
	// The width must be a multiple of 16, but the height need not be: 1920x1080 passes, while a
	// width of 1928 is refused.
	if (w < 16 || w > kMaxWidth || w % 16 != 0 || h < 8 || h > kMaxHeight) {
		std::fprintf(stderr, "invalid resolution(%dx%d) to encode\n", int(w), int(h));
		return false;
	}
	if (!valid_profile(ch.eProfile)) {
		std::fprintf(
		        stderr,
		        "invalid profile(0x%x), only support avc baseline, avc main, avc high, "
		        "hevc high, jpeg\n",
		        ch.eProfile);
		return false;
	}
	clamp_level(ch);
	if (ch.eEncOptions & kEncOptionRecOut) {
		std::fprintf(stderr, "invalid eEncOptions(0x%x): no reconstructed pictures\n",
		             ch.eEncOptions);
		return false;
	}
	if (!valid_pic_format(ch.ePicFormat)) {
		std::fprintf(stderr, "invalid ePicFormat(0x%x) to encode\n", ch.ePicFormat);
		return false;
	}
	if (ValidateRcParam(&s, &ch.tRCParam, param.uSrcFourCC) != 0) {
		std::fputs("valid rcParam failed\n", stderr);
		return false;
	}
	if (ValidateGopParam(&s, &ch.tGopParam) != 0) {
		std::fputs("valid gopParam failed\n", stderr);
		return false;
	}
	if (AL_Settings_CheckValidity(&s, &ch, stderr) != 0) {
		std::fputs("AL_Settings_CheckValidity failed\n", stderr);
		return false;
	}
	// Unlike the validity check, where a nonzero result refuses the block, this one refuses it for
	// -1 alone.
	if (AL_Settings_CheckCoherency(&s, &ch, param.uSrcFourCC, stderr) == -1) {
		std::fputs("Fatal coherency error in settings\n", stderr);
		return false;
	}
	return true;
}

} // namespace

bool AL_Codec_ValidateParam(AL_CodecParam *pParam)
{
	if (check(*pParam))
		return true;
	std::fputs("ValidateParam failed\n", stderr);
	return false;
}

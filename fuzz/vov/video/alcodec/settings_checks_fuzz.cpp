// Settings of any content through the checks a channel passes before it is made: the codec-
// dependent defaults, the rate-control and GOP checks, validity and coherency. None may crash or
// print a line that is not one of theirs; settings that pass all four keep ordered QP bounds, at
// most 4 B pictures in the default GOP, an initial delay within the CPB and a level of the codec.
//
// Input: one byte choosing the source FourCC (a known one, or the next four bytes as is), then
// patches of three bytes (offset in the record, little-endian, and the byte to write) over the
// 1080p HEVC defaults, so that short inputs stay close to settings a caller would give.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "src/vov/video/alcodec/lib_codec/codec_param_checks.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_common_enc/settings_checks.h"

namespace {

// The first input byte indexes this table when it is below 8; a larger one takes the raw four-byte
// path. Reordering or adding entries changes what saved inputs mean.
constexpr TFourCC kSources[] = {
        AL_FOURCC('N', 'V', '1', '2'), AL_FOURCC('N', 'V', '1', '6'), AL_FOURCC('P', '0', '1', '0'),
        AL_FOURCC('P', '2', '1', '0'), AL_FOURCC('Y', '8', '0', '0'), AL_FOURCC('Y', '0', '1', '0'),
        AL_FOURCC('I', '4', '2', '0'), AL_FOURCC('T', '6', '0', '8'),
};

// Every line the checks may print, as they print it.
constexpr const char *kLines[] = {
        // Validity.
        "Invalid parameter: Profile\r\n",
        "The hardware IP doesn't support 10-bit encoding\r\n",
        "The specified ChromaMode is not supported by the IP\r\n",
        "Different input and output resolutions are not supported by the IP\r\n",
        "Invalid parameter: Level\r\n",
        "Pyramidal and IntraProfile is not supported\r\n",
        "Invalid parameter: MinCuSize\r\n",
        "Invalid parameter: MaxCuSize\r\n",
        "Invalid parameter: NumCore. The width should at least be %d CTB per core. With the "
        "specified number of core, it is %d CTB per core. (Multi core alignement constraint might "
        "be the reason of this error if the CTB are equal)\r\n",
        "Invalid parameter: NumCore. The width should at least be 256 pixels per core for HEVC "
        "conformance.\r\n",
        "Invalid parameter: SliceQP\r\n",
        "Invalid parameter: CrQpOffset\r\n",
        "Invalid parameter: CbQpOffset\r\n",
        "Invalid parameter: BitRate\r\n",
        "B Picture not allowed in LOW_LATENCY Mode\r\n",
        "B Picture not allowed in subframe latency\r\n",
        "Invalid parameter: Gop.Length\r\n",
        "Invalid parameter: Gop.NumB\r\n",
        "Invalid parameter: NumSlices\r\n",
        "Horizontal clipping range must be between 64 and Picture width! \r\n",
        "Vertical clipping range must be between 8 and Picture Height! \r\n",
        "Width shall be multiple of 2 on 420 or 422 chroma mode!\r\n",
        "!! PYRAMIDAL GOP pattern only allows 3, 5, 7, 15 B Frames !!\r\n",
        "Invalid parameter: SliceQP, CrQpOffset\r\n",
        "Invalid parameter: SliceQP, CbQpOffset\r\n",
        "!! PYRAMIDAL GOP pattern doesn't allows baseline profile !!\r\n",
        "!! QP control mode not allowed !!\r\n",
        "!! Invalid parameter: VideoMode\r\n",
        "Invalid parameter: FrameRate\r\n",
        "Invalid parameter: WPMode\r\n",
        // Coherency.
        "!! Unknown source FourCC 0x%x !!\r\n",
        "!! Warning : number of B frames per GOP is too high\r\n",
        "!! No profile supports this bit depth and chroma mode !!\r\n",
        "!! Warning : Adapting profile to support bitdepth and chroma mode\r\n",
        "!! Warning : CuQpDeltaDepth doesn't match MinCUSize !!\r\n",
        "!! Warning : CuQpDeltaDepth shall be less then or equal to 2 !\r\n",
        "!! Warning specified MaxBitRate has to be greater than or equal to [Target]BitRate and "
        "will be adjusted!!\r\n",
        "!! Warning specified TargetBitRate is too high for this use case and will be "
        "adjusted!!\r\n",
        "The Specified Range is too high !!\r\n",
        "!! Wavefront Parallel Processing is not allowed with SliceSize; it will be adjusted!!\r\n",
        "!! Gop.Length shall be set to 0 or 1 for Intra only profile; it will be adjusted!!\r\n",
        "!! Gop.uFreqIDR shall be set to 0 or 1 for Intra only profile; it will be adjusted!!\r\n",
        "!! The Specified CrQpOffset is not allowed; it will be adjusted!!\r\n",
        "!! The specified ScalingList is not allowed; it will be adjusted!!\r\n",
        "!! The specified ChromaMode and Profile are not allowed; they will be adjusted!!\r\n",
        "!! CABAC encoding is not allowed in baseline profile; CAVLC will be used instead !!\r\n",
        "!! The specified NumB is not allowed in this profile; it will be adjusted!!\r\n",
        "!! In AVC CuQPDeltaDepth is not allowed; it will be adjusted !!\r\n",
        "!! AVC does not contain Content Light Level SEIs; disabling it !!\r\n",
        "!! The specified Gop.Length value in low delay B mode is not allowed, value will be "
        "adjusted !!\r\n",
        "!! The specified Gop.Length value in pyramidal gop mode is not reachable, value will be "
        "adjusted !!\r\n",
        "!!With this QPControlMode, this CrQPOffset cannot be set for this SliceQP!!\r\n",
        "!!With this QPControlMode, this CbQPOffset cannot be set for this SliceQP!!\r\n",
        "!! Enabling long term references as a long term frequency is provided !!\r\n",
        "!! Long Term reference are not allowed with PYRAMIDAL GOP, it will be adjusted !!\r\n",
        "!! The specified configuration requires a level too high for the IP encoder!!\r\n",
        "!! The specified Level is too low and will be adjusted !!\r\n",
        "!! Warning specified CPBSize is higher than the Max CPBSize allowed for this level and "
        "will be adjusted !!\r\n",
        "!! Warning specified InitialDelay is bigger than CPBSize and will be adjusted !!\r\n",
        "level:%d\n",
        "!!With this Configuration, this NumSlices cannot be set!!\r\n",
        "!! LTRC is not allowed in this configuration, it is disabled !!\r\n",
        "!! SRD threshold range is [1:254], value will be adjusted !!\r\n",
        // Rate-control and GOP checks.
        "invalid eRCMode(%d) to encode\n",
        "invalid uFrameRate(%u) or uClkRatio(%u) to encode\n",
        "invalid uSrcFourCC(0x%x) to encode\n",
        "pRCParam->iInitialQP(%d) + pChParam->iCrSliceQpOffset(%d) = %d not int range [0,51]\n",
        "pRCParam->iInitialQP(%d) + pChParam->iCbSliceQpOffset(%d) = %d not int range [0,51]\n",
        "!! Warning specified MaxBitRate has to be greater than or equal to [Target]BitRate and "
        "will be adjusted!!\n",
        "Warning:specified TargetBitRate(%u) is too high for this use case and will be adjusted "
        "to %llu!!\n",
        "pRCParam->iInitialQP(%d)+pChParam->iCrPicQpOffset(%d)+pChParam->iCrSliceQpOffset(%d)=%d "
        "not in range [-3, 48]\n",
        "pRCParam->iInitialQP(%d)+pChParam->iCbPicQpOffset(%d)+pChParam->iCbSliceQpOffset(%d)=%d "
        "not in range [-3, 48]\n",
        "pRCParam->iInitialQP(%d)+pChParam->iCrPicQpOffset(%d)=%d not in range [-3,48]\n",
        "pRCParam->iInitialQP(%d)+pChParam->iCbPicQpOffset(%d)=%d not in range [-3,48]\n",
        "!! Warning specified CPBSize is higher than the Max CPBSize allowed for this level and "
        "will be adjusted !!\n",
        "!! Warning specified InitialDelay is bigger than CPBSize and will be adjusted !!\n",
        "invalid tGopParam.eMode(0x%x) to encode\n",
        "Warning: force uNumB(%u) to 3 to encode, we only support 3, 5, 7, 15 when "
        "tGopParam.eMode is PYRAMIDAL\n",
        "!! Gop.Length shall be set to 0 or 1 for Intra only profile; it will be adjusted!!\n",
        "!! Gop.uFreqIDR shall be set to 0 or 1 for Intra only profile; it will be adjusted!!\n",
        "!! PYRAMIDAL GOP pattern doesn't allows baseline profile !!\n",
        "!! Warning : number of B frames per GOP is too high\n",
        "!! The specified Gop.Length value in pyramidal gop mode is not reachable, value will be "
        "adjusted !!\n",
        "!! Enabling long term references as a long term frequency is provided !!\n",
        "!! Long Term reference are not allowed with PYRAMIDAL GOP, it will be adjusted !!\n",
};

// Only lower-case letters count as hex digits because %x prints them that way; an upper-case one
// ends the number.
bool is_digit(char c, bool hex)
{
	return (c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f');
}

// Whether LINE is FORMAT printed with some numbers.
bool printed_from(std::string_view format, std::string_view line)
{
	size_t at = 0;
	for (size_t i = 0; i < format.size(); ++i) {
		if (format[i] != '%') {
			// The length test comes first, so a line shorter than the format fails here instead of
			// being read past its end.
			if (at >= line.size() || line[at++] != format[i])
				return false;
			continue;
		}
		// Steps to the conversion letter: for %llu, i passes three characters and stops at u, and
		// the loop's own increment then passes that. A format ending in a bare percent sign would
		// send i off its end.
		while (format[i] == 'l' || format[i] == '%')
			++i;
		const bool hex = format[i] == 'x';
		// Only %d can print a minus sign, so -5 is refused where the format says %u or %x. A lone
		// minus leaves no digits and is refused below.
		if (format[i] == 'd' && at < line.size() && line[at] == '-')
			++at;
		const size_t digits = at;
		// Takes as many digits as there are, with no going back. This works because no format puts
		// a digit (or, after %x, a letter from a to f) directly behind a conversion; one that did
		// would never match.
		while (at < line.size() && is_digit(line[at], hex))
			++at;
		if (at == digits)
			return false;
	}
	// Text left over after the format is used up makes the line unknown. The line level:93 with
	// its newline has 9 characters, and at ends at 9, so it passes.
	return at == line.size();
}

// LINE must still carry its newline, since the formats do. A message printed both with and without
// a carriage return needs an entry for each ending.
bool known_line(std::string_view line)
{
	for (const char *format : kLines)
		if (printed_from(format, line))
			return true;
	return false;
}

// std::abort makes the fuzzer report the input, and unlike assert it stays active when NDEBUG is
// defined.
void require(bool condition)
{
	if (!condition)
		std::abort();
}

void require_known_lines(std::string_view text)
{
	while (!text.empty()) {
		const size_t end = text.find('\n');
		// An unfinished last line is a failure too. The test must stand before the uses of end +
		// 1: with npos that sum wraps to 0, which would cut an empty line and remove nothing.
		require(end != std::string_view::npos);
		require(known_line(text.substr(0, end + 1)));
		text.remove_prefix(end + 1);
	}
}

// Patches are applied in input order, so a later one to the same offset wins; one or two bytes
// left at the end are ignored.
TEncSettings patched_settings(const uint8_t *data, size_t size)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	TEncChanParam &ch = settings.tChParam[0];
	ch.uEncWidth = ch.uSrcWidth = 1920;
	ch.uEncHeight = ch.uSrcHeight = 1080;
	auto *bytes = reinterpret_cast<uint8_t *>(&settings);
	for (; size >= 3; data += 3, size -= 3) {
		// Bytes 0x34 0x12 give 0x1234, that is 4660; the remainder keeps the offset inside the
		// record. The test that follows compares it with an offset taken inside TEncChanParam,
		// which relies on tChParam[0] lying at the start of the settings.
		const size_t offset = (data[0] | size_t(data[1]) << 8) % sizeof(settings);
		// The watermark pointer is the encoder's own; the checks never follow it.
		if (offset >= offsetof(TEncChanParam, pWatermark) &&
		    offset < offsetof(TEncChanParam, pWatermark) + sizeof(ch.pWatermark))
			continue;
		bytes[offset] = data[2];
	}
	return settings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// The choice byte and the four raw bytes are taken even when a known source leaves the four
	// unused. Patches therefore start at byte 5 in every input, and five bytes alone run the plain
	// defaults.
	if (size < 5)
		return 0;
	// Raw bytes are joined lowest first: 01 02 03 04 gives 0x04030201. Only the last is widened to
	// uint32_t, because a byte of 0x80 or more shifted by 24 would overflow a signed int.
	const TFourCC fourcc =
	        data[0] < std::size(kSources)
	                ? kSources[data[0]]
	                : TFourCC(data[1] | data[2] << 8 | data[3] << 16 | uint32_t(data[4]) << 24);
	TEncSettings settings = patched_settings(data + 5, size - 5);
	TEncChanParam &ch = settings.tChParam[0];

	char *text = nullptr;
	size_t length = 0;
	// open_memstream allocates the buffer itself and stores its address and size through the two
	// pointers on a flush or close, so text and length are not to be used until then.
	std::FILE *out = open_memstream(&text, &length);
	require(out != nullptr);
	AL_Settings_SetDefaultParam(&settings);
	// Each result has its own variable instead of a chain of &&, so every check runs even on
	// settings an earlier one refused. ch refers into settings, so a change made by one check is
	// seen by the next.
	const bool rc_ok = alcodec::validate_rc_param(settings, ch.tRCParam, fourcc, out) == 0;
	const bool gop_ok = alcodec::validate_gop_param(settings, ch.tGopParam, out) == 0;
	const bool valid = AL_Settings_CheckValidity(&settings, &ch, out) == 0;
	// Only -1 refuses here, while the three calls above pass on 0 alone; any other answer goes on
	// to the final bounds.
	const bool coherent = AL_Settings_CheckCoherency(&settings, &ch, fourcc, out) != -1;
	// Closing flushes the stream and settles text and length; reading them earlier could miss
	// lines.
	std::fclose(out);
	require_known_lines(std::string_view(text, length));
	std::free(text);

	// Refused settings may hold anything, so the bounds are required only when all four checks
	// passed.
	if (rc_ok && gop_ok && valid && coherent) {
		const TRCParam &rc = ch.tRCParam;
		require(rc.iMinQP <= rc.iMaxQP);
		// Only mode 2 is held to 4 B pictures, as the pyramidal pattern takes up to 15. With 5 of
		// them, mode 2 aborts and another mode goes through.
		require(ch.tGopParam.eMode != 2 || ch.tGopParam.uNumB <= 4);
		require(rc.uInitialRemDelay <= rc.uCPBSize);
		require(CheckLevel(ch.eProfile, ch.uLevel));
	}
	return 0;
}

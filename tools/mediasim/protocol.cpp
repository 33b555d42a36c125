/*
 * Packs and unpacks 32-bit request and reply words, and holds the table of known request codes. A
 * word carries the code in its low 24 bits, the channel type in the six bits above and two flags
 * on top; reply_word makes a request's reply by setting one of those flags. The table gives each
 * code a name and a Pattern, and is read through find_code for one entry or from codes_begin to
 * codes_end for the whole list.
 */
#include "tools/mediasim/protocol.h"

#include <algorithm>
#include <iterator>

namespace mediasim {

namespace {

constexpr uint32_t kReplyBit = 1u << 30;
// decode_word reports this bit as a flag of its own; request_word never sets it, and reply_word
// leaves it as it finds it.
constexpr uint32_t kHighBit = 1u << 31;
constexpr unsigned kChnShift = 24;
// Applied after the shift: six bits, so channel types 0 to 63, held in bits 24 to 29 of the word.
constexpr uint32_t kChnBits = 0x3f;
constexpr uint32_t kCodeBits = 0x00ffffff;

// Module in the upper byte of the code, operation in the lower 16 bits.
constexpr uint32_t code_of(uint32_t module, uint32_t operation)
{
	// Module 5 with operation 1 gives 0x050001. An operation of 65536 or more would run into the
	// module's bits.
	return module << 16 | operation;
}

constexpr uint32_t kSystem = 0, kIsp = 1, kFrameSource = 2, kIvs = 4, kEncoder = 5, kAudioOut = 7,
                   kAudioIn = 8;

// These two constants are defined apart from code_of; the build stops if they drift from the
// layout that the other rows use.
static_assert(kCodeCreateChannel == code_of(kSystem, 1));
static_assert(kCodeDestroyChannel == code_of(kSystem, 2));

// Each code may stand here only once: find_code returns the first match, so a second row with the
// same code would not be found by it.
constexpr CodeInfo kCodes[] = {
        {kCodeCreateChannel, "SYS_CREATECHN", Pattern::Create},
        {kCodeDestroyChannel, "SYS_DESTROYCHN", Pattern::Set},
        {code_of(kIsp, 1), "ISP_GETRUNNINGMODE", Pattern::Get},
        {code_of(kIsp, 2), "ISP_SETRUNNINGMODE", Pattern::Set},
        {code_of(kFrameSource, 1), "FS_GETFRAME", Pattern::Fetch},
        {code_of(kFrameSource, 2), "FS_RELEASEFRAME", Pattern::Release},
        {code_of(kFrameSource, 3), "FS_STARTFRAME", Pattern::Set},
        {code_of(kFrameSource, 4), "FS_STOPFRAME", Pattern::Set},
        {code_of(kFrameSource, 5), "FS_FLUSHFRAME", Pattern::Set},
        {code_of(kFrameSource, 6), "FS_GETFLIP", Pattern::Get},
        {code_of(kFrameSource, 7), "FS_SETFLIP", Pattern::Set},
        {code_of(kFrameSource, 8), "FS_SETRESOLUTION", Pattern::Set},
        {code_of(kIvs, 1), "IVS_GETRESULT", Pattern::Fetch},
        {code_of(kIvs, 2), "IVS_RELEASERESULT", Pattern::Set},
        {code_of(kIvs, 3), "IVS_PAUSE", Pattern::Set},
        {code_of(kIvs, 4), "IVS_RESUME", Pattern::Set},
        {code_of(kIvs, 5), "IVS_SETPARAMETER", Pattern::Set},
        {code_of(kEncoder, 1), "ENC_GETSTREAM", Pattern::Fetch},
        {code_of(kEncoder, 2), "ENC_RELEASESTREAM", Pattern::Release},
        {code_of(kEncoder, 3), "ENC_SETBITRATE", Pattern::Set},
        {code_of(kEncoder, 4), "ENC_GETBITRATE", Pattern::Get},
        {code_of(kEncoder, 5), "ENC_STARTSTREAM", Pattern::Set},
        {code_of(kEncoder, 6), "ENC_STOPSTREAM", Pattern::Set},
        {code_of(kEncoder, 7), "ENC_FLUSHSTREAM", Pattern::Set},
        {code_of(kEncoder, 8), "ENC_REQUESTIDR", Pattern::Set},
        {code_of(kEncoder, 9), "ENC_SETENCTYPE", Pattern::Set},
        {code_of(kAudioOut, 1), "AO_SENDFRAME", Pattern::SendFrame},
        {code_of(kAudioOut, 2), "AO_STARTFRAME", Pattern::Set},
        {code_of(kAudioOut, 3), "AO_STOPFRAME", Pattern::Set},
        {code_of(kAudioOut, 4), "AO_FLUSHFRAME", Pattern::Set},
        {code_of(kAudioOut, 5), "AO_SETVOL", Pattern::Set},
        {code_of(kAudioOut, 6), "AO_GETVOL", Pattern::Get},
        {code_of(kAudioOut, 7), "AO_SETGAIN", Pattern::Set},
        {code_of(kAudioOut, 8), "AO_GETGAIN", Pattern::Get},
        {code_of(kAudioOut, 9), "AO_SETVOLMUTE", Pattern::Set},
        {code_of(kAudioIn, 1), "AI_GETFRAME", Pattern::Fetch},
        {code_of(kAudioIn, 2), "AI_RELEASEFRAME", Pattern::Release},
        {code_of(kAudioIn, 3), "AI_STARTFRAME", Pattern::Set},
        {code_of(kAudioIn, 4), "AI_STOPFRAME", Pattern::Set},
        {code_of(kAudioIn, 5), "AI_FLUSHFRAME", Pattern::Set},
        {code_of(kAudioIn, 6), "AI_SETVOL", Pattern::Set},
        {code_of(kAudioIn, 7), "AI_GETVOL", Pattern::Get},
        {code_of(kAudioIn, 8), "AI_SETGAIN", Pattern::Set},
        {code_of(kAudioIn, 9), "AI_GETGAIN", Pattern::Get},
        {code_of(kAudioIn, 10), "AI_ENABLEAEC", Pattern::Set},
        {code_of(kAudioIn, 11), "AI_DISABLEAEC", Pattern::Set},
        {code_of(kAudioIn, 12), "AI_SETVOLMUTE", Pattern::Set},
};

} // namespace

// The reverse of request_word and reply_word: 0x41050001 gives channel type 1, code 0x050001, the
// reply flag set and the high flag clear.
TypeWord decode_word(uint32_t word)
{
	return {(word >> kChnShift) & kChnBits, word & kCodeBits, (word & kReplyBit) != 0,
	        (word & kHighBit) != 0};
}

// Both parts are masked, so an oversized type cannot spill into the flag bits, nor an oversized
// code into the type. Type 1 with code 0x050001 gives 0x01050001.
uint32_t request_word(unsigned chn_type, uint32_t code)
{
	return (chn_type & kChnBits) << kChnShift | (code & kCodeBits);
}

// Type and code stay those of the request, which lets a reply be matched to it: 0x01050001 becomes
// 0x41050001. A word that already is a reply comes back unchanged.
uint32_t reply_word(uint32_t request)
{
	return request | kReplyBit;
}

// Searches the table from the front and returns a copy of the row; an unknown code gives none, not
// an error.
std::optional<CodeInfo> find_code(uint32_t code)
{
	auto it = std::find_if(std::begin(kCodes), std::end(kCodes),
	                       [code](const CodeInfo &info) { return info.code == code; });
	if (it == std::end(kCodes))
		return std::nullopt;
	return *it;
}

const CodeInfo *codes_begin()
{
	return std::begin(kCodes);
}

// One past the last row, so it may be compared with but not read.
const CodeInfo *codes_end()
{
	return std::end(kCodes);
}

const char *pattern_name(Pattern pattern)
{
	// There is no default case, so a compiler that checks switches over enums can point out a
	// Pattern added without a name.
	switch (pattern) {
	case Pattern::Set:
		return "set";
	case Pattern::Get:
		return "get";
	case Pattern::Fetch:
		return "fetch";
	case Pattern::Release:
		return "release";
	case Pattern::Create:
		return "create";
	case Pattern::SendFrame:
		return "send-frame";
	}
	// Reached only by a value that is none of the cases above, so the caller still gets a string
	// and not a null pointer.
	return "?";
}

} // namespace mediasim

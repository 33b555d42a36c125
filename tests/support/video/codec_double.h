// A stand-in of the encoder library's codec API for the encoder front end's tests: it defines the
// AL_Codec_* functions (and nothing else, so the library proper replaces it at link time), keeps
// each channel's parameter block as created, records the setters, writes the share words back
// and can refuse what the library can refuse. Each channel's worker plays the hardware: for each
// submitted frame it calls the frame's wait, submitted and release callbacks, then hands out a
// stream whose sections lie with gaps in the buffer and whose picture is a digest of the frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "al_codec.h"

namespace zercam::test {

struct CodecDoubleConfig {
	// Results of AL_Codec_Create, AL_Codec_Encode_Create and GetSrcFrameCntAndSize.
	int codec_create = 0;
	int encode_create = 0;
	int src_frame_count_result = 0;
	// Results of Process (a refused frame is not kept) and of the run-time setters.
	int process = 0;
	int setters = 0;
	// 0: the library's rule (iNumBuf + 1 + uNumB source buffers).
	uint32_t src_frame_count = 0;
	int32_t stream_size = 64 * 1024;
	// How long the worker spends on a frame, after its submitted callback: LATENCY plus a
	// random part below SPREAD. A frame that may be released early (one with a submitted
	// callback) is read as it is submitted, as the hardware reads a frame while it is still
	// written; any other is read at the end, as late as the library may.
	std::chrono::microseconds latency{0};
	std::chrono::microseconds latency_spread{0};
	// Off: the picture section carries zeros and the frame's pixels are not read.
	bool digest = true;
	// Used as given in place of the gapped list, e.g. to hand out a list the front end must
	// refuse; no payload is written then.
	std::vector<TStreamSection> sections;
	// Written back into the block by a channel that is not JPEG.
	uintptr_t stream_mngr_ctx = 0x5000;
	uintptr_t enc_ctx = 0x6000;
};

// The picture section's payload.
struct CodecDigest {
	uint32_t magic;
	// Frames the channel encoded before this one.
	uint32_t seq;
	int64_t timestamp;
	// CRC-32 of the luma plane (width x height bytes) and the chroma plane (width x height / 2
	// bytes from align16(height) rows on).
	uint32_t luma_crc;
	uint32_t chroma_crc;
};

inline constexpr uint32_t kCodecDigestMagic = 0x44474553;

// Where the worker writes each section: parameter sets and SEI apart, the picture further on.
inline constexpr uint32_t kSpsOffset = 0;
inline constexpr uint32_t kPpsOffset = 64;
inline constexpr uint32_t kSeiOffset = 128;
inline constexpr uint32_t kPictureOffset = 512;

uint32_t crc32_of(const uint8_t *data, uint64_t size);

class CodecDouble {
public:
	// Forgets every record and takes CONFIG; channels still open stay usable.
	static void reset(const CodecDoubleConfig &config = {});
	static CodecDoubleConfig &config();
	// The blocks of the channels created so far, in order, as they were handed in.
	static std::vector<AL_CodecParam> created();
	// Setter calls, e.g. "SetFrameRate 25 1000".
	static std::vector<std::string> calls();
	static int open_channels();
	static bool codec_exists();
};

} // namespace zercam::test

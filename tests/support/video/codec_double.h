// A stand-in of the encoder library's codec API for the encoder front end's tests: it defines the
// AL_Codec_* functions (and nothing else, so the library proper replaces it at link time), keeps
// each channel's parameter block as created, records the setters, writes the share words back
// and can refuse what the library can refuse.
#pragma once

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
	// 0: the library's rule (iNumBuf + 1 + uNumB source buffers).
	uint32_t src_frame_count = 0;
	int32_t stream_size = 1 << 20;
	// Written back into the block by a channel that is not JPEG.
	uintptr_t stream_mngr_ctx = 0x5000;
	uintptr_t enc_ctx = 0x6000;
};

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

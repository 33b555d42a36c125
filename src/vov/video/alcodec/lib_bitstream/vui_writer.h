// The VUI fields both codecs write alike, from aspect ratio to chroma sample location, and the SEI
// message frame every message writer opens and closes.
#pragma once

#include "src/vov/video/alcodec/lib_bitstream/bit_stream_lite.h"
#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding.h"
#include "src/vov/video/alcodec/lib_bitstream/vui_param.h"

namespace alcodec {

void write_vui_up_to_chroma_loc(TBitStreamLite *pBS, const TVuiParam *pVui);

// Opens a message of PAYLOADTYPE; the destructor aligns the payload and patches its size.
class SeiMessage {
public:
	SeiMessage(TBitStreamLite *pBS, uint8_t uPayloadType)
	        : pBS_(pBS), iBookmark_(AL_RbspEncoding_BeginSEI(pBS, uPayloadType))
	{}
	~SeiMessage()
	{
		AL_BitStreamLite_EndOfSEIPayload(pBS_);
		AL_RbspEncoding_EndSEI(pBS_, iBookmark_);
	}
	SeiMessage(const SeiMessage &) = delete;
	SeiMessage &operator=(const SeiMessage &) = delete;

private:
	TBitStreamLite *pBS_;
	int iBookmark_;
};

} // namespace alcodec

namespace alcodec {

// Codes each of COUNT list values, taken in SCAN order, as its difference to the value before
// (the first to START), folded into -128..127 as decoders add modulo 256. A value of 0 ends the
// list: an AVC decoder repeats the last value from there on.
void write_scaling_deltas(TBitStreamLite *pBS, const uint8_t *pList, const uint8_t *pScan,
                          int iCount, int iStart);

} // namespace alcodec

// The NAL unit in front of a slice's data, laid out so that it ends where the core's data begins.
#include <cstring>

#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"

namespace {

constexpr int kAvc = 0;

// Emulation prevention as a decoder undoes it: 03 before any byte up to 03 after two zeros.
int escaped_size(const uint8_t *pHdr, int32_t iLen)
{
	int size = 0;
	int zeros = 0;
	for (int32_t i = 0; i < iLen; ++i) {
		if (zeros >= 2 && pHdr[i] <= 3) {
			++size;
			zeros = 0;
		}
		++size;
		zeros = pHdr[i] == 0 ? zeros + 1 : 0;
	}
	return size;
}

void copy_escaped(uint8_t *pOut, const uint8_t *pHdr, int32_t iLen)
{
	int zeros = 0;
	for (int32_t i = 0; i < iLen; ++i) {
		if (zeros >= 2 && pHdr[i] <= 3) {
			*pOut++ = 3;
			zeros = 0;
		}
		*pOut++ = pHdr[i];
		zeros = pHdr[i] == 0 ? zeros + 1 : 0;
	}
}

// Unit types that open an access unit or carry parameters take a four-byte start code.
bool long_start_code(int iCodec, uint8_t uNalType)
{
	if (iCodec == kAvc)
		return uNalType >= 7 && uNalType <= 15;
	return uNalType >= 32 && uNalType <= 40;
}

} // namespace

extern "C" int32_t WriteNalHeaderBackward(uint8_t *pEnd, const uint8_t *pLowest, int iCodec,
                                          uint8_t uNalType, uint8_t uTempId, uint8_t uLayerId,
                                          const uint8_t *pHdr, int32_t iLen, uint8_t uNalRefIdc,
                                          uint8_t bZeroByte)
{
	uint8_t unit[2];
	int unit_size;
	if (iCodec == kAvc) {
		unit[0] = uint8_t(((uNalRefIdc & 3) << 5) | (uNalType & 31));
		unit_size = 1;
	} else {
		unit[0] = uint8_t(((uNalType & 63) << 1) | ((uLayerId >> 5) & 1));
		unit[1] = uint8_t(((uLayerId & 31) << 3) | ((uTempId + 1) & 7));
		unit_size = 2;
	}
	bool zero = bZeroByte || long_start_code(iCodec, uNalType);
	int64_t total = int64_t(zero) + 3 + unit_size + escaped_size(pHdr, iLen);
	if (pEnd - pLowest < total)
		return -1;
	uint8_t *p = pEnd - total;
	if (zero)
		*p++ = 0;
	*p++ = 0;
	*p++ = 0;
	*p++ = 1;
	std::memcpy(p, unit, size_t(unit_size));
	copy_escaped(p + unit_size, pHdr, iLen);
	return int32_t(total);
}

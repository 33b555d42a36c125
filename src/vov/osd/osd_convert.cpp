// 1555 pictures widened to the 8888 words that chips 0..2 compose.
#include <cstring>

#include "src/vov/osd/osd_state.h"
#include "vov_log.h"
#include "vov_osd.h"

namespace {

// A 5-bit channel spread over 8 bits: its top bits repeat below, so 31 becomes 255.
uint32_t widen(uint32_t c)
{
	return (c << 3) | (c >> 2);
}

uint32_t to_8888(uint16_t p)
{
	uint32_t alpha = (p & 0x8000) ? 0xff : 0;
	return alpha << 24 | widen((p >> 10) & 0x1f) << 16 | widen((p >> 5) & 0x1f) << 8 |
	       widen(p & 0x1f);
}

} // namespace

extern "C" int Convert1555To8888(uint32_t *dst, const uint16_t *src, int len)
{
	if (!dst || !src) {
		VOV_LOG(VOV_LOG_ERROR, vov::osd::kOsdTag, "%s,Convert1555To8888  Data is NULL\n",
		        __func__);
		return -1;
	}
	// LEN counts bytes: a last partial word is written only as far as LEN reaches, so a buffer
	// of LEN bytes is never overrun.
	int words = len > 0 ? len / 4 : 0;
	for (int i = 0; i < words; i++)
		dst[i] = to_8888(src[i]);
	if (int rest = len > 0 ? len % 4 : 0) {
		uint32_t last = to_8888(src[words]);
		std::memcpy(reinterpret_cast<uint8_t *>(dst + words), &last, size_t(rest));
	}
	return 0;
}

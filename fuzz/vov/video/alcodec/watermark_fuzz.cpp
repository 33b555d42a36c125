// A luma plane of any stride, height and samples marked and measured: planes below 64x16 are
// refused untouched, nothing outside the plane is read or written, only its top-left 64x16
// changes, and the detector answers 0 or 1 on what was marked.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "src/vov/video/alcodec/lib_common_enc/watermark.h"

namespace {

// Bytes 0-1: the stride, signed, little-endian, within +-4096; byte 2: the height, signed; the
// rest: the samples, repeated over the plane.
constexpr size_t kHeader = 3;
constexpr int kMaxStride = 4096;

AL_TWatermark *watermark()
{
	static AL_TWatermark *wm = [] {
		AL_TWatermark *made = watermark_init();
		if (!made)
			std::abort();
		return made;
	}();
	return wm;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < kHeader)
		return 0;
	int stride = int(int16_t(uint16_t(data[0] | data[1] << 8))) % (kMaxStride + 1);
	int height = int(int8_t(data[2]));
	bool fits = stride >= 64 && height >= 16;
	// A refused plane may be anything, even nothing at all.
	size_t bytes = fits ? size_t(stride) * size_t(height) : size - kHeader;
	std::vector<uint8_t> before(bytes);
	for (size_t i = 0; i < bytes; i++)
		before[i] = size > kHeader ? data[kHeader + i % (size - kHeader)] : 0;
	// An exact-size heap block, so that the address checker sees a step past the plane.
	auto *exact = static_cast<uint8_t *>(std::malloc(bytes ? bytes : 1));
	if (!exact)
		return 0;
	if (bytes)
		std::memcpy(exact, before.data(), bytes);
	int processed = watermark_process(watermark(), exact, stride, height);
	if (processed != (fits ? 0 : -1))
		std::abort();
	for (size_t i = 0; i < bytes; i++) {
		bool marked = fits && int(i % size_t(stride)) < 64 && int(i / size_t(stride)) < 16;
		if (!marked && exact[i] != before[i])
			std::abort();
	}
	int detected = watermark_detect(watermark(), exact, stride, height);
	if (fits ? detected != 0 && detected != 1 : detected != -1)
		std::abort();
	std::free(exact);
	return 0;
}

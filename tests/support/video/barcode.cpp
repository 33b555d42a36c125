#include "tests/support/video/barcode.h"

#include "platform/sim/sim_sensor.h"

namespace zercam::test::video {

std::optional<uint16_t> read_barcode(const uint8_t *luma, int width, int height, int sensor_height)
{
	using namespace plat::sim;
	// The middle rows of the band and of its complement, on the picture's scale.
	const int64_t band = int64_t(kBarcodeBandRows) / 2 * height / sensor_height;
	const int64_t complement = int64_t(kBarcodeBandRows) * 3 / 2 * height / sensor_height;
	const int64_t block = width / kBarcodeBits;
	uint16_t value = 0;
	for (int bit = 0; bit < kBarcodeBits; bit++) {
		const int64_t x = bit * block + block / 2;
		const bool one = luma[band * width + x] > 128;
		if (one == (luma[complement * width + x] > 128))
			return std::nullopt;
		value = uint16_t(value << 1 | (one ? 1 : 0));
	}
	return value;
}

} // namespace zercam::test::video

#include "src/vov/isp/isp_ccm.h"

#include <cmath>

namespace vov::isp {

namespace {

constexpr float kOne = 1024.0f;
constexpr float kLimit = 8192.0f;
constexpr uint32_t kSignBit = 0x2000;
constexpr uint32_t kLargest = 0x1fff;
constexpr uint32_t kWrap = 0x4000;

} // namespace

uint32_t ccm_word(float x)
{
	if (std::isnan(x))
		return 0;
	if (static_cast<double>(x) < -0.00001) {
		// The product is single precision, as the driver's tables were built.
		float t = std::trunc(-x * kOne);
		if (t > kLimit)
			return kSignBit;
		if (t == 0.0f)
			return 0;
		return kWrap - static_cast<uint32_t>(t);
	}
	float v = std::trunc(x * kOne);
	if (v >= kLimit)
		return kLargest;
	// Values a hair below zero truncate to 0.
	return static_cast<uint32_t>(v > 0.0f ? v : 0.0f) & kLargest;
}

float ccm_value(uint32_t w)
{
	if (w & kSignBit)
		return static_cast<float>(static_cast<int32_t>(w & (kWrap - 1)) -
		                          static_cast<int32_t>(kWrap)) /
		       kOne;
	return static_cast<float>(static_cast<int32_t>(w)) * 0.0009765625f;
}

} // namespace vov::isp

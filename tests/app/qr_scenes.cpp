#include "tests/app/qr_scenes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <stdexcept>

namespace qv_test {

namespace {

// The drawing's ground, which fills what a turn brings in (mediasim's qr_picture).
constexpr unsigned char kGround = 0xe8;
// Between the drawing's dark modules and its light ones.
constexpr unsigned char kMidGrey = 0x80;
// Turns and noise in fixed point: 16 fraction bits.
constexpr int kFractionBits = 16;
constexpr int64_t kOne = int64_t{1} << kFractionBits;

// cos and sin of DEGREES in fixed point: the one floating-point step, rounded to a grid far
// coarser than any build's rounding of cos and sin.
int64_t fixed(double value)
{
	return std::llround(value * static_cast<double>(kOne));
}

} // namespace

QrScene::QrScene(int width, int height, std::vector<std::string> texts,
                 mediasim::QrCorrection correction)
        : width_(width), height_(height), luma_(static_cast<size_t>(int64_t{width} * height))
{
	if (!mediasim::draw_qr_codes(luma_, width, height, texts, correction))
		throw std::invalid_argument("the codes do not fit the plane");
}

unsigned char &QrScene::at(int x, int y)
{
	return luma_[static_cast<size_t>(int64_t{y} * width_ + x)];
}

QrScene &QrScene::turned(int degrees)
{
	const double angle = degrees * std::numbers::pi / 180;
	const int64_t c = fixed(std::cos(angle));
	const int64_t s = fixed(std::sin(angle));
	const std::vector<unsigned char> source = luma_;
	const int cx = width_ / 2;
	const int cy = height_ / 2;
	for (int y = 0; y < height_; y++)
		for (int x = 0; x < width_; x++) {
			// Each pixel takes the source pixel nearest to where the inverse turn puts
			// it.
			const int64_t dx = x - cx;
			const int64_t dy = y - cy;
			const int64_t sx = cx + ((dx * c - dy * s + kOne / 2) >> kFractionBits);
			const int64_t sy = cy + ((dx * s + dy * c + kOne / 2) >> kFractionBits);
			const bool inside = sx >= 0 && sx < width_ && sy >= 0 && sy < height_;
			at(x, y) = inside ? source[static_cast<size_t>(sy * width_ + sx)] : kGround;
		}
	return *this;
}

QrScene &QrScene::noisy(int sigma, uint32_t seed)
{
	std::mt19937 draws(seed);
	for (auto &pixel : luma_) {
		// The sum of twelve uniform draws less its mean is near-Gaussian with a variance of
		// one (in units of the draws' range), in integers alone.
		int64_t sum = 0;
		for (int i = 0; i < 12; i++)
			sum += static_cast<int64_t>(draws() >> kFractionBits);
		const int64_t noise = ((sum - 6 * kOne) * sigma) / kOne;
		pixel = static_cast<unsigned char>(std::clamp<int64_t>(pixel + noise, 0, 255));
	}
	return *this;
}

QrScene &QrScene::recoloured(unsigned char dark, unsigned char light)
{
	for (auto &pixel : luma_)
		pixel = pixel < kMidGrey ? dark : light;
	return *this;
}

QrScene &QrScene::smudged(int rows)
{
	const int top = (height_ - rows) / 2;
	for (int y = top; y < top + rows; y++)
		std::fill_n(&at(0, y), width_, kMidGrey);
	return *this;
}

mediasim::FramePicture QrScene::picture() const
{
	auto luma = std::make_shared<const std::vector<unsigned char>>(luma_);
	return [luma](std::span<unsigned char> plane, uint32_t) {
		std::copy_n(luma->begin(), std::min(plane.size(), luma->size()), plane.begin());
	};
}

} // namespace qv_test

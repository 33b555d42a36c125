/*
 * Encodes texts with libqrencode and paints them on a grey plane, either once or through a
 * callback that paints whatever frame it is given. The texts are all encoded before a module is
 * drawn, because the widest code sets the one module size they share. A text that fails, or codes
 * that do not fit, thus leave the plain ground.
 */
#include "tools/mediasim/qr_picture.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace mediasim {

namespace {

constexpr unsigned char kGround = 0xe8;
constexpr unsigned char kDarkModule = 0x18;
// Light modules around a code that a reader needs to find it.
constexpr int kQuietModules = 4;
// Larger modules than this add nothing to a reader and only cost drawing time.
constexpr int kMaxModulePixels = 4;

struct CodeDeleter {
	void operator()(QRcode *code) const { QRcode_free(code); }
};
using Code = std::unique_ptr<QRcode, CodeDeleter>;

// Version 0 lets the library pick the smallest symbol that holds the bytes. The result is null
// when encoding fails.
Code encode(const std::string &text, QrCorrection correction)
{
	return Code(QRcode_encodeData(
	        static_cast<int>(text.size()), reinterpret_cast<const unsigned char *>(text.data()),
	        0, correction == QrCorrection::high ? QR_ECLEVEL_H : QR_ECLEVEL_M));
}

} // namespace

bool draw_qr_codes(std::span<unsigned char> luma, int width, int height,
                   const std::vector<std::string> &texts, QrCorrection correction)
{
	std::fill(luma.begin(), luma.end(), kGround);
	if (texts.empty())
		return true;
	std::vector<Code> codes;
	int widest = 0;
	for (const auto &text : texts) {
		codes.push_back(encode(text, correction));
		if (!codes.back())
			return false;
		widest = std::max(widest, codes.back()->width);
	}
	const int column = width / static_cast<int>(codes.size());
	// The quiet zone on both sides counts towards the fit: a 25-module code needs 33, so a column
	// 100 pixels wide gives 3 pixels a module, and one of 320 would give 9 but is capped at 4.
	const int module =
	        std::min(kMaxModulePixels, std::min(column, height) / (widest + 2 * kQuietModules));
	if (module < 1)
		return false;
	for (size_t i = 0; i < codes.size(); i++) {
		const QRcode &code = *codes[i];
		const int side = code.width * module;
		// With columns of 100 pixels, a code of 75 starts at 12 in the first and at 112 in the
		// second.
		const int left = static_cast<int>(i) * column + (column - side) / 2;
		const int top = (height - side) / 2;
		for (int y = 0; y < side; y++)
			for (int x = 0; x < side; x++) {
				// Bit 0 of each module byte is its colour: 1 dark.
				const bool dark =
				        code.data[(y / module) * code.width + x / module] & 1;
				const size_t at =
				        static_cast<size_t>(top + y) * static_cast<size_t>(width) +
				        static_cast<size_t>(left + x);
				luma[at] = dark ? kDarkModule : 0xff;
			}
	}
	return true;
}

FramePicture qr_picture(int width, int height, std::vector<std::string> texts)
{
	// The callback owns its texts and encodes them again on each call.
	return [width, height, texts = std::move(texts)](std::span<unsigned char> luma, uint32_t) {
		draw_qr_codes(luma, width, height, texts);
	};
}

} // namespace mediasim

// Grey pictures of QR codes as a camera sees them: turned, noisy, faint or smudged. The codes come
// from mediasim's encoder; every spoiling step here is integer arithmetic on a seeded generator
// whose sequence the standard fixes, so the host and the camera's build scan the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mediasim/media_handlers.h"
#include "tools/mediasim/qr_picture.h"

namespace qv_test {

class QrScene {
public:
	// TEXTS drawn side by side on a WIDTH x HEIGHT plane.
	QrScene(int width, int height, std::vector<std::string> texts,
	        mediasim::QrCorrection correction = mediasim::QrCorrection::medium);

	// Turned DEGREES anticlockwise about the plane's centre; what comes in from outside the
	// plane is the ground.
	QrScene &turned(int degrees);
	// Every pixel moved by Gaussian noise of SIGMA grey levels, clipped to 0..255.
	QrScene &noisy(int sigma, uint32_t seed);
	// Dark modules at DARK, light modules and ground at LIGHT.
	QrScene &recoloured(unsigned char dark, unsigned char light);
	// A mid-grey band of ROWS rows across the plane's middle, as a thumb on the lens leaves.
	QrScene &smudged(int rows);

	// mediasim's picture of every frame.
	mediasim::FramePicture picture() const;
	int width() const { return width_; }
	int height() const { return height_; }

private:
	unsigned char &at(int x, int y);

	int width_;
	int height_;
	std::vector<unsigned char> luma_;
};

} // namespace qv_test

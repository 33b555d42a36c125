// The QR pictures of test frames: codes are laid out only where they fit, and a picture that
// cannot hold its codes is left as the plain ground instead of being drawn past its plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/mediasim/qr_picture.h"

namespace {

TEST(QrPicture, CodesAreDrawnOnlyWhereTheyFit)
{
	// clang-format off
	const struct {
		const char *name;
		int width;
		int height;
		std::vector<std::string> texts;
		bool drawn;
	} rows[] = {
	        {"no code", 64, 32, {}, true},
	        {"one code", 640, 360, {"network"}, true},
	        {"four codes side by side", 640, 360, std::vector<std::string>(4, std::string(100, 'q')), true},
	        {"a code larger than the frame", 28, 28, {"network"}, false},
	        {"more codes than columns of pixels", 16, 360, std::vector<std::string>(20, "n"), false},
	        {"more bytes than a QR code holds", 640, 360, {std::string(3000, 'x')}, false},
	};
	// clang-format on
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		std::vector<unsigned char> luma(static_cast<size_t>(row.width) * row.height, 0x55);
		EXPECT_EQ(mediasim::draw_qr_codes(luma, row.width, row.height, row.texts),
		          row.drawn);
		const auto ground = luma.front();
		const bool plain =
		        std::all_of(luma.begin(), luma.end(),
		                    [ground](unsigned char pixel) { return pixel == ground; });
		EXPECT_EQ(plain, !row.drawn || row.texts.empty());
		EXPECT_NE(ground, 0x55);
	}
}

} // namespace

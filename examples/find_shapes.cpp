// Finds the bright shapes of an 8-bit grey picture (binary PGM, "P5") with the image library and
// prints the rectangle around each, one "x y width height" line per shape.
//
// Usage: find_shapes PICTURE.pgm
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "vez/core.hpp"
#include "vez/imgproc.hpp"

namespace {

constexpr int kThreshold = 128;

// The picture of a binary PGM file with 8-bit samples; empty when it is not one.
vez::Mat read_pgm(const char *path)
{
	std::ifstream file(path, std::ios::binary);
	std::string magic;
	int width = 0, height = 0, maxval = 0;
	if (!(file >> magic >> width >> height >> maxval) || magic != "P5" || width <= 0 ||
	    height <= 0 || maxval != 255)
		return {};
	file.get(); // the one whitespace byte before the samples
	vez::Mat picture(height, width, VEZ_8UC1);
	for (int y = 0; y < height; y++)
		if (!file.read(reinterpret_cast<char *>(picture.ptr(y)), width))
			return {};
	return picture;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: find_shapes PICTURE.pgm\n");
		return 2;
	}
	vez::Mat picture = read_pgm(argv[1]);
	if (picture.empty()) {
		std::fprintf(stderr, "find_shapes: %s is not an 8-bit binary PGM picture\n",
		             argv[1]);
		return 1;
	}
	// findContours traces pixels of value 1 only: the mask is 0/1, not 0/255.
	vez::Mat mask(picture.rows, picture.cols, VEZ_8UC1);
	vez::threshold(picture, mask, kThreshold, 1, VEZ_THRESH_BINARY);
	// The 3x3 opening takes away specks and lines thinner than three pixels, so that only
	// shapes are left.
	vez::Mat opened;
	vez::morphologyEx(mask, opened, vez::MORPH_OPEN,
	                  vez::getStructuringElement(vez::MORPH_RECT, vez::Size(3, 3)));
	std::vector<std::vector<VezPoint>> contours;
	vez::findContours(opened, contours, VEZ_RETR_EXTERNAL, VEZ_CHAIN_APPROX_SIMPLE);
	for (const std::vector<VezPoint> &contour : contours) {
		const vez::Rect box = vez::boundingRect(contour);
		std::printf("%d %d %d %d\n", box.x, box.y, box.width, box.height);
	}
	return 0;
}

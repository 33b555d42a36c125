// Writes block maps of random image pairs as lines for numpy and scipy to recompute: for each case
// the scalar path's count line, then one JSON line with the arguments, the images and what both
// paths made of them (hex strings).
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "tests/vov/ivs/ivs_base_move/block_image.h"

namespace {

using zercam::test::block_map;
using zercam::test::BlockImage;

std::string hex(const BlockImage &image)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;
	out.reserve(image.bytes.size() * 2);
	for (uint8_t byte : image.bytes) {
		out += digits[byte >> 4];
		out += digits[byte & 15];
	}
	return out;
}

// Random bytes, and a copy in which a few rectangles hold other random bytes: the rectangles make
// the neighbourhoods in which whole 3x3 windows change.
void image_pair(BlockImage &a, BlockImage &b, std::mt19937 &rng)
{
	for (uint8_t &byte : a.bytes)
		byte = static_cast<uint8_t>(rng());
	b.bytes = a.bytes;
	const int patches = 1 + static_cast<int>(rng() % 6);
	for (int p = 0; p < patches; p++) {
		const int top = static_cast<int>(rng() % a.height),
		          left = static_cast<int>(rng() % a.width);
		const int rows = 1 + static_cast<int>(rng() % (a.height - top));
		const int cols = 1 + static_cast<int>(rng() % (a.width - left));
		for (int y = top; y < top + rows; y++)
			for (int x = left; x < left + cols; x++)
				b.at(y, x) = static_cast<uint8_t>(rng());
	}
}

void emit(int width, int height, int threshold, std::mt19937 &rng)
{
	BlockImage a(width, height), b(width, height);
	image_pair(a, b, rng);
	BlockImage work(width, height), scalar_map = block_map(width, height),
	                                vector_map = block_map(width, height);
	BlockImage erode_scalar(width, height);
	MergeBaseErode3_8u(a.desc(), b.desc(), erode_scalar.desc(), threshold, 0);
	if (sad(a.desc(), b.desc(), work.desc(), scalar_map.desc(), 0, threshold, 0) != 0 ||
	    sad(a.desc(), b.desc(), work.desc(), vector_map.desc(), 0, threshold, 1) != 0)
		std::printf("refused %dx%d\n", width, height);
	std::printf(
	        "{\"shape\":[%d,%d],\"threshold\":%d,\"a\":\"%s\",\"b\":\"%s\",\"scalar\":\"%s\","
	        "\"vector\":\"%s\",\"erode_scalar\":\"%s\",\"erode_vector\":\"%s\"}\n",
	        height, width, threshold, hex(a).c_str(), hex(b).c_str(), hex(scalar_map).c_str(),
	        hex(vector_map).c_str(), hex(erode_scalar).c_str(), hex(work).c_str());
}

} // namespace

int main()
{
	std::mt19937 rng(3508);
	emit(8, 8, 0, rng);
	emit(648, 360, 20, rng);
	emit(8, 360, 40, rng);
	emit(648, 8, 10, rng);
	for (int i = 0; i < 24; i++)
		emit(8 * (1 + static_cast<int>(rng() % 81)), 8 * (1 + static_cast<int>(rng() % 45)),
		     static_cast<int>(rng() % 100), rng);
	return 0;
}

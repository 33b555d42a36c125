// Writes the 8888 words of every 1555 pixel, in pixel order, to standard output: the numpy and
// ffmpeg check (convert_1555_test.py) reads them back.
#include <cstdio>
#include <vector>

#include "vov_osd.h"

int main()
{
	std::vector<uint16_t> pixels(65536);
	for (size_t p = 0; p < pixels.size(); p++)
		pixels[p] = static_cast<uint16_t>(p);
	std::vector<uint32_t> words(pixels.size());
	if (Convert1555To8888(words.data(), pixels.data(), static_cast<int>(words.size() * 4)) != 0)
		return 1;
	return std::fwrite(words.data(), sizeof(uint32_t), words.size(), stdout) == words.size()
	               ? 0
	               : 1;
}

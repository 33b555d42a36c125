// Writes the packed AYUV word of every 24-bit colour, in colour order, to standard output: the
// numpy check (ayuv_numpy_test.py) reads them back.
#include <cstdio>
#include <vector>

#include "src/vov/osd/osd_frame_rows.h"

int main()
{
	std::vector<uint32_t> words(1u << 24);
	for (uint32_t c = 0; c < words.size(); c++)
		words[c] = vov::osd::osd_ayuv(c);
	return std::fwrite(words.data(), sizeof(uint32_t), words.size(), stdout) == words.size()
	               ? 0
	               : 1;
}

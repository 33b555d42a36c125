// Runs the watermark on what the oracle test sends on standard input:
//   dct                   64-float blocks in, their forward transforms then their inverse
//                         transforms out (each transform of the input as given);
//   process STRIDE HEIGHT a plane in, the marked plane out (exit 1 when refused);
//   detect STRIDE HEIGHT  a plane in, the detector's answer printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <vector>

#include "src/vov/video/alcodec/lib_common_enc/watermark.h"

namespace {

constexpr size_t kBlock = 64;

std::vector<char> read_all()
{
	return std::vector<char>(std::istreambuf_iterator<char>(std::cin), {});
}

int run_dct()
{
	std::vector<char> in = read_all();
	size_t blocks = in.size() / (kBlock * sizeof(float));
	std::vector<float> forward(blocks * kBlock);
	std::memcpy(forward.data(), in.data(), forward.size() * sizeof(float));
	std::vector<float> inverse = forward;
	for (size_t b = 0; b < blocks; b++) {
		DctForward(&forward[b * kBlock]);
		DctInverse(&inverse[b * kBlock]);
	}
	std::fwrite(forward.data(), sizeof(float), forward.size(), stdout);
	std::fwrite(inverse.data(), sizeof(float), inverse.size(), stdout);
	return 0;
}

int run_plane(bool process, int stride, int height)
{
	std::vector<char> in = read_all();
	std::vector<uint8_t> plane(in.begin(), in.end());
	AL_TWatermark *wm = watermark_init();
	if (!wm)
		return 2;
	int result = process ? watermark_process(wm, plane.data(), stride, height)
	                     : watermark_detect(wm, plane.data(), stride, height);
	watermark_free(wm);
	if (!process)
		std::printf("%d\n", result);
	else if (result == 0)
		std::fwrite(plane.data(), 1, plane.size(), stdout);
	return process && result != 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
	std::ios::sync_with_stdio(false);
	if (argc == 2 && std::strcmp(argv[1], "dct") == 0)
		return run_dct();
	if (argc == 4 &&
	    (std::strcmp(argv[1], "process") == 0 || std::strcmp(argv[1], "detect") == 0)) {
		int stride = std::atoi(argv[2]);
		int height = std::atoi(argv[3]);
		return run_plane(argv[1][0] == 'p', stride, height);
	}
	std::fprintf(stderr, "usage: %s dct | process|detect STRIDE HEIGHT\n", argv[0]);
	return 2;
}

// Writes merge-move masks of random frame pairs as JSON lines (one case each: the arguments, the
// frames, and the masks of the fused and the generic path), for numpy and scipy to recompute.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "vez/merge.hpp"
#include "vez/simd_switch.hpp"

namespace {

using vez::Mat;

std::string elements(const Mat &m)
{
	std::string out = "[";
	for (int y = 0; y < m.rows; y++)
		for (int x = 0; x < m.cols; x++)
			out += (y || x ? "," : "") + std::to_string(m.ptr(y)[x]);
	return out + "]";
}

// A frame of random bytes: with thresholds spread over 0..255 the masks range from speckle to
// nearly full.
Mat frame(int rows, int cols, std::mt19937 &rng)
{
	Mat m(rows, cols, VEZ_8UC1);
	for (int y = 0; y < rows; y++)
		for (int x = 0; x < cols; x++)
			m.ptr(y)[x] = (uint8_t)rng();
	return m;
}

Mat mask(int op, const Mat &a, const Mat &b, int thresh, int maxval, uint8_t simd)
{
	Mat dst(a.rows, a.cols, VEZ_8UC1);
	vez::setUseSimd(simd);
	vez::mergemove(a, b, dst, thresh, maxval, VEZ_THRESH_BINARY, op, Mat(), vez::Point(-1, -1));
	vez::setUseSimd(1);
	return dst;
}

void emit(int op, int rows, int cols, int thresh, int maxval, std::mt19937 &rng)
{
	const Mat a = frame(rows, cols, rng), b = frame(rows, cols, rng);
	std::printf("{\"op\":%d,\"shape\":[%d,%d],\"thresh\":%d,\"maxval\":%d,\"src1\":%s,"
	            "\"src2\":%s,\"fused\":%s,\"generic\":%s}\n",
	            op, rows, cols, thresh, maxval, elements(a).c_str(), elements(b).c_str(),
	            elements(mask(op, a, b, thresh, maxval, 1)).c_str(),
	            elements(mask(op, a, b, thresh, maxval, 0)).c_str());
}

} // namespace

int main()
{
	std::mt19937 rng(3031);
	static const int widths[] = {16, 32, 48, 640};
	for (int op = 0; op < 6; op++) {
		for (int width : widths)
			for (int height = 4; height <= 8; height++)
				emit(op, height, width, (int)(rng() % 256), rng() % 2 ? 1 : 255,
				     rng);
		emit(op, 360, 640, 64 + (int)(rng() % 128), op % 2 ? 1 : 255, rng);
	}
	return 0;
}

// Writes separable and 2-D linear filterings of random images as JSON lines (one case each: the
// arguments, the parent image, the region filtered and the library's result), for numpy and scipy
// to recompute. Regions are filtered inside their parent, so the parent's pixels serve as border
// unless the case is isolated.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/common_vez/imgproc/json_image.h"
#include "tests/common_vez/imgproc/reference.h"
#include "vez/imgproc.hpp"

namespace {

using imgproc_test::dtype;
using imgproc_test::elements;
using vez::Mat;
using vez::Point;
using vez::Rect;

// A kernel of n taps (rows x cols) of one of four kinds: dyadic fractions, a normalised
// symmetric smoothing kernel, symmetric small integers, antisymmetric small integers.
std::vector<double> kernelValues(int n, int kind, std::mt19937 &rng)
{
	std::vector<double> k(n);
	// Kind 0 gives sixteenths from -2 to 2, kind 1 whole numbers from 0 to 8 and the others -4 to
	// 4. The subtraction of 32 wraps in the generator's unsigned type, and the cast to int brings
	// the negative values back.
	for (int i = 0; i < n; i++)
		k[i] = kind == 0 ? (int)(rng() % 65 - 32) / 16.0
		                 : (int)(rng() % 9) - (kind == 1 ? 0 : 4);
	// The first half overwrites the second, so the middle tap of an odd kernel keeps its own draw.
	for (int i = 0; i < n / 2; i++) {
		if (kind == 1 || kind == 2)
			k[n - 1 - i] = k[i];
		if (kind == 3)
			k[n - 1 - i] = -k[i];
	}
	// An antisymmetric centre must equal its own negative, which leaves only 0.
	if (kind == 3 && n % 2)
		k[n / 2] = 0;
	// Adding one to each tap first keeps the sum above zero even when every draw was 0. Taps 3, 0,
	// 3 become 4, 1, 4 and then 4/9, 1/9, 4/9; the symmetry survives.
	if (kind == 1) {
		double sum = 0;
		for (double &v : k)
			sum += v = v + 1;
		for (double &v : k)
			v /= sum;
	}
	return k;
}

// Takes the taps row by row, rows x cols of them. The JSON lists the doubles, while the library
// may get them rounded to float; kdepth in the line tells which.
Mat kernelMat(const std::vector<double> &k, int rows, int cols, int depth)
{
	Mat m64(rows, cols, VEZ_64FC1), m;
	for (int i = 0; i < rows * cols; i++)
		m64.at<double>(i / cols, i % cols) = k[i];
	m64.convertTo(m, depth, 1, 0);
	return m;
}

std::string list(const std::vector<double> &v)
{
	std::string out = "[";
	char text[40];
	for (size_t i = 0; i < v.size(); i++) {
		std::snprintf(text, sizeof text, "%s%.17g", i ? "," : "", v[i]);
		out += text;
	}
	return out + "]";
}

// The rectangle lies inside the parent and holds at least one pixel.
struct Region {
	Mat parent;
	Rect roi;
};

Region randomRegion(int type, std::mt19937 &rng)
{
	const int rows = 1 + rng() % 25, cols = 1 + rng() % 45;
	Region r{imgproc_test::randomImage(rows, cols, type, rng), Rect(0, 0, cols, rows)};
	// Two cases in three filter the whole parent. Otherwise the corner is drawn first and the size
	// from what remains: with 10 columns and x = 7 the width is 1 to 3, so the region cannot leave
	// the parent.
	if (rng() % 3 == 0) {
		r.roi.x = rng() % cols;
		r.roi.y = rng() % rows;
		r.roi.width = 1 + rng() % (cols - r.roi.x);
		r.roi.height = 1 + rng() % (rows - r.roi.y);
	}
	return r;
}

int randomBorder(std::mt19937 &rng)
{
	static const int modes[] = {vez::BORDER_CONSTANT, vez::BORDER_REPLICATE,
	                            vez::BORDER_REFLECT, vez::BORDER_MIRROR};
	// The isolated flag is folded into the mode, and the line carries the two as one number.
	return modes[rng() % 4] | (rng() % 2 ? vez::BORDER_ISOLATED : 0);
}

// The kernels argument is ready-made JSON members without outer commas, as one caller has two
// lists and the other a list and a size. A ddepth of -1 would be printed as float64, so callers
// pass a real depth. Here roi and anchor are x first.
void printCase(const char *kind, const Region &r, int ddepth, const std::string &kernels,
               int kdepth, Point anchor, double delta, int border, const Mat &dst)
{
	const int cn = r.parent.channels();
	std::printf("{\"kind\":\"%s\",\"dtype\":\"%s\",\"ddtype\":\"%s\",\"kdepth\":%d,"
	            "\"shape\":[%d,%d,%d],\"roi\":[%d,%d,%d,%d],%s,\"anchor\":[%d,%d],"
	            "\"delta\":%.17g,\"border\":%d,\"src\":%s,\"dst\":%s}\n",
	            kind, dtype(r.parent.depth()), dtype(ddepth), kdepth, r.parent.rows,
	            r.parent.cols, cn, r.roi.x, r.roi.y, r.roi.width, r.roi.height, kernels.c_str(),
	            anchor.x, anchor.y, delta, border, elements(r.parent).c_str(),
	            elements(dst).c_str());
}

// The supported (source, destination) depth pairs of the separable filter.
struct DepthPair {
	int src, dst;
};
// Repeated entries act as weights: of 19, three are 8U to 8U and two 8U to 16S, the pairs that can
// reach the fixed-point paths.
const DepthPair kSeparablePairs[] = {
        {VEZ_8U, VEZ_8U},   {VEZ_8U, VEZ_8U},   {VEZ_8U, VEZ_8U},   {VEZ_8U, VEZ_16S},
        {VEZ_8U, VEZ_16S},  {VEZ_8U, VEZ_16U},  {VEZ_8U, VEZ_32F},  {VEZ_8U, VEZ_64F},
        {VEZ_16U, VEZ_16U}, {VEZ_16U, VEZ_32F}, {VEZ_16U, VEZ_64F}, {VEZ_16S, VEZ_16S},
        {VEZ_16S, VEZ_32F}, {VEZ_16S, VEZ_64F}, {VEZ_32F, VEZ_32F}, {VEZ_32F, VEZ_64F},
        {VEZ_64F, VEZ_64F}, {VEZ_32F, VEZ_8U},  {VEZ_64F, VEZ_16S},
};

void separable(std::mt19937 &rng)
{
	const DepthPair p = kSeparablePairs[rng() % std::size(kSeparablePairs)];
	const int cn = 1 + rng() % 4;
	const Region r = randomRegion(VEZ_MAKETYPE(p.src, cn), rng);
	// Half the 8-bit cases get what the fixed-point paths take: centred odd smoothing kernels
	// into 8U, centred odd (anti)symmetric integer kernels into 16S.
	const bool fixed = p.src == VEZ_8U && (p.dst == VEZ_8U || p.dst == VEZ_16S) && rng() % 2;
	// The fixed-point sizes are 3, 5, 7 or 9; the others run from 1 to 9, even ones included.
	const int nx = fixed ? 3 + 2 * (rng() % 4) : 1 + rng() % 9;
	const int ny = fixed ? 3 + 2 * (rng() % 4) : 1 + rng() % 9;
	// Smoothing taps go with 8U; for 16S each axis chooses symmetric or antisymmetric by itself,
	// so a derivative one way can meet a smoothing the other way.
	const int kindX = !fixed ? rng() % 4 : p.dst == VEZ_8U ? 1 : 2 + rng() % 2;
	const int kindY = !fixed ? rng() % 4 : p.dst == VEZ_8U ? 1 : 2 + rng() % 2;
	const std::vector<double> kx = kernelValues(nx, kindX, rng),
	                          ky = kernelValues(ny, kindY, rng);
	const int kdepth = rng() % 2 ? VEZ_32F : VEZ_64F;
	const Point anchor = fixed || rng() % 2 ? Point(nx / 2, ny / 2)
	                                        : Point((int)(rng() % nx), (int)(rng() % ny));
	static const double deltas[] = {0, 0.5, 2.25, -3, 1.5};
	// Each delta is exact in binary, and 0.5 and 1.5 can put a whole sum right on a rounding tie.
	const double delta = deltas[rng() % 5];
	const int border = randomBorder(rng);
	Mat dst;
	// The x kernel is passed as one row and the y kernel as one column.
	vez::separableFilter2D(Mat(r.parent, r.roi), dst, p.dst, kernelMat(kx, 1, nx, kdepth),
	                       kernelMat(ky, ny, 1, kdepth), anchor, delta, border);
	printCase("separable", r, p.dst, "\"kx\":" + list(kx) + ",\"ky\":" + list(ky), kdepth,
	          anchor, delta, border, dst);
}

const DepthPair kFilter2DPairs[] = {
        {VEZ_8U, VEZ_8U},   {VEZ_8U, VEZ_16U},  {VEZ_8U, VEZ_16S},  {VEZ_8U, VEZ_32F},
        {VEZ_8U, VEZ_64F},  {VEZ_16U, VEZ_16U}, {VEZ_16U, VEZ_32F}, {VEZ_16U, VEZ_64F},
        {VEZ_16S, VEZ_16S}, {VEZ_16S, VEZ_32F}, {VEZ_16S, VEZ_64F}, {VEZ_32F, VEZ_32F},
        {VEZ_64F, VEZ_64F},
};

void twoD(std::mt19937 &rng)
{
	const DepthPair p = kFilter2DPairs[rng() % std::size(kFilter2DPairs)];
	const int cn = 1 + rng() % 4;
	const Region r = randomRegion(VEZ_MAKETYPE(p.src, cn), rng);
	const int kw = 1 + rng() % 15, kh = 1 + rng() % 15;
	// Small integers with many zeros, or dyadic fractions.
	const bool integral = rng() % 2;
	std::vector<double> k(kw * kh);
	// Two integral taps in three are forced to 0 and a seventh of the rest draw it, so about 5 in
	// 7 are zero.
	for (double &v : k)
		v = integral ? (rng() % 3 ? 0 : (int)(rng() % 7) - 3)
		             : (int)(rng() % 65 - 32) / 16.0;
	static const int kdepths[] = {VEZ_8U, VEZ_32S, VEZ_32F, VEZ_64F};
	int kdepth = kdepths[rng() % 4];
	// An integer kernel type would round the fractions, and the library would then filter with
	// other taps than the line lists.
	if ((kdepth == VEZ_8U || kdepth == VEZ_32S) && !integral)
		kdepth = VEZ_32F;
	// 8U cannot hold a negative tap. The sign is dropped in k itself, so the printed list and the
	// kernel passed stay the same.
	if (kdepth == VEZ_8U)
		for (double &v : k)
			v = std::abs(v);
	const Point anchor((int)(rng() % kw), (int)(rng() % kh));
	// A quarter is 4/16, so with fractional taps and an integer source the sum remains a multiple
	// of 1/16.
	const double delta = integral ? (int)(rng() % 7) - 3 : 0.25;
	const int border = randomBorder(rng);
	Mat dst;
	vez::filter2D(Mat(r.parent, r.roi), dst, p.dst, kernelMat(k, kh, kw, kdepth), anchor, delta,
	              border);
	// The kernel size is printed rows first, unlike the anchor.
	printCase("filter2d", r, p.dst,
	          "\"kernel\":" + list(k) + ",\"ksize\":[" + std::to_string(kh) + "," +
	                  std::to_string(kw) + "]",
	          kdepth, anchor, delta, border, dst);
}

} // namespace

int main()
{
	// Both loops draw from this one generator, so a change in separable() also changes the 2-D
	// cases.
	std::mt19937 rng(3113);
	for (int i = 0; i < 400; i++)
		separable(rng);
	for (int i = 0; i < 200; i++)
		twoD(rng);
	return 0;
}

// The contour scan: a raster scan for outer border starts and a border follower that keeps the
// corner points. Passed runs of equal pixels are skipped a vector at a time, on every build and
// whatever the SIMD switch says, as the scan has no per-pixel twin to compare against.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common_vez/core/vez2.h"
#include "common_vez/imgproc/contour_scan.h"
#include "vez/contours.hpp"
#include "vez/vez_assert.h"

namespace {

constexpr unsigned char kTraced = 2;
// A traced pixel at the right end of its run, or alone: 0x82, negative as a signed byte, so a
// start next to it is not taken for one inside a component.
constexpr unsigned char kTracedEnd = kTraced | 0x80;

// Direction codes 0..7: east, north-east, north, north-west, west, south-west, south, south-east.
constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

int saturated(int64_t v)
{
	return (int)std::clamp<int64_t>(v, INT_MIN, INT_MAX);
}

// The first column at or after x (before end) whose byte differs from prev.
int skipRun(const unsigned char *row, int x, int end, unsigned char prev)
{
	namespace v2 = vez::v2;
	constexpr int kVector = (int)v2::kBytes;
	const v2::V16u8 same = v2::splat_u8(prev);
	// Four vectors per test over long runs (an empty mask is one run per row), then one.
	while (x + 4 * kVector <= end) {
		const unsigned char *p = row + x;
		const v2::V16u8 all =
		        v2::bit_and(v2::bit_and(v2::cmpeq(v2::load_u8(p), same),
		                                v2::cmpeq(v2::load_u8(p + kVector), same)),
		                    v2::bit_and(v2::cmpeq(v2::load_u8(p + 2 * kVector), same),
		                                v2::cmpeq(v2::load_u8(p + 3 * kVector), same)));
		if (!v2::all_nonzero(all))
			break;
		x += 4 * kVector;
	}
	while (x + kVector <= end && v2::all_nonzero(v2::cmpeq(v2::load_u8(row + x), same)))
		x += kVector;
	while (x < end && row[x] == prev)
		x++;
	return x;
}

// The border follower behind fetchcontour, with the start point in 64 bits so that points far
// beyond the int range saturate one by one instead of wrapping.
void traceBorder(unsigned char *i0, int step, int64_t x, int64_t y, std::vector<VezPoint> &points)
{
	VEZ_ASSERT(i0 != nullptr, "i3!=__null",
	           "void fetchcontour(void*, int, VezPoint, std::vector<VezPoint>&)");
	// Byte offsets of codes 0..7, twice, so a search may run to code 15 without wrapping.
	const ptrdiff_t s1 = step;
	const ptrdiff_t deltas[16] = {1, 1 - s1, -s1, -s1 - 1, -1, s1 - 1, s1, s1 + 1,
	                              1, 1 - s1, -s1, -s1 - 1, -1, s1 - 1, s1, s1 + 1};
	const auto append = [&] { points.push_back(VezPoint{saturated(x), saturated(y)}); };

	// Probe clockwise from the north-west; reaching the west means there is no other neighbour.
	int s = 4;
	unsigned char *i1 = nullptr;
	do {
		s = (s - 1) & 7;
		i1 = i0 + deltas[s];
	} while (*i1 == 0 && s != 4);
	if (s == 4) {
		*i0 = kTracedEnd;
		append();
		return;
	}
	unsigned char *i3 = i0;
	int prev_s = s ^ 4;
	for (;;) {
		const int s_end = s;
		unsigned char *i4;
		do
			i4 = i3 + deltas[++s];
		while (*i4 == 0);
		s &= 7;
		if ((unsigned)(s - 1) < (unsigned)s_end)
			*i3 = kTracedEnd;
		else if (*i3 == 1)
			*i3 = kTraced;
		if (s != prev_s) {
			append();
			prev_s = s;
		}
		x += kDx[s];
		y += kDy[s];
		if (i4 == i0 && i3 == i1)
			break;
		i3 = i4;
		s = (s + 4) & 7;
	}
}

void unsupportedArray()
{
	std::puts(" VEZ_StsBadFlag :Unrecognized or unsupported array type,please add code");
}

} // namespace

namespace vez_contours {

ContourScanner *startScan(void *image, int64_t offsetX, int64_t offsetY, bool binarize)
{
	VezMat stub;
	VezMat *mat = vezGetMatHeader(image, &stub, nullptr, 0);
	if (!mat || !mat->data)
		return nullptr;
	if (VEZ_MAT_TYPE(mat->type) != VEZ_8UC1) {
		unsupportedArray();
		return nullptr;
	}
	ContourScanner *scanner = new ContourScanner{};
	scanner->img0 = scanner->img = mat->data;
	scanner->step = mat->step;
	scanner->width = mat->cols - 1;
	scanner->height = mat->rows - 1;
	scanner->offsetX = offsetX;
	scanner->offsetY = offsetY;
	scanner->pt = VezPoint{1, 1};
	scanner->lnbd = VezPoint{0, 1};
	scanner->nbd = kTraced;
	// The zero frame keeps every border follower inside the image.
	const size_t step = (size_t)mat->step;
	std::memset(mat->data, 0, (size_t)mat->cols);
	std::memset(mat->data + (size_t)(mat->rows - 1) * step, 0, (size_t)mat->cols);
	for (int y = 1; y < mat->rows - 1; y++) {
		mat->data[(size_t)y * step] = 0;
		mat->data[(size_t)y * step + (size_t)mat->cols - 1] = 0;
	}
	if (binarize)
		vezThreshold(mat, mat, 0, 1.0, VEZ_THRESH_BINARY);
	scanner->img += step;
	return scanner;
}

} // namespace vez_contours

ContourScanner *startcontourscan(void *image, VezPoint offset, bool binarize)
{
	return vez_contours::startScan(image, offset.x, offset.y, binarize);
}

int nextcontour(ContourScanner *scanner, std::vector<std::vector<VezPoint>> &contours, int mode)
{
	unsigned char *img = scanner->img;
	const size_t step = (size_t)scanner->step;
	const int width = scanner->width, height = scanner->height;
	int x = scanner->pt.x, y = scanner->pt.y;
	VezPoint lnbd = scanner->lnbd;
	// A one-row image has no row to scan (and none below its first).
	unsigned char prev = y < height ? img[x - 1] : 0;

	for (; y < height; y++, img += step) {
		for (; x < width; x++) {
			x = skipRun(img, x, width, prev);
			if (x >= width)
				break;
			const unsigned char p = img[x];
			if (prev == 0 && p == 1) {
				const signed char atLnbd =
				        (signed char)scanner->img0[(size_t)lnbd.y * step + lnbd.x];
				if (mode == VEZ_RETR_EXTERNAL && atLnbd > 0) {
					prev = p;
					continue;
				}
				scanner->hole = 0;
				lnbd.x = x;
				traceBorder(img + x, scanner->step, x + scanner->offsetX,
				            y + scanner->offsetY, scanner->points);
				if (!scanner->points.empty()) {
					contours.push_back(scanner->points);
					scanner->points.clear();
				}
				scanner->pt = VezPoint{x + 1, y};
				scanner->lnbd = lnbd;
				scanner->img = img;
				return 1;
			}
			if (mode == VEZ_RETR_EXTERNAL && prev != 0 && (prev & ~1) != 0)
				lnbd.x = x - 1;
			if ((p & ~1) != 0)
				lnbd.x = x;
			prev = p;
		}
		lnbd = VezPoint{0, y + 1};
		x = 1;
		prev = 0;
	}
	scanner->pt = VezPoint{x, y};
	scanner->lnbd = lnbd;
	scanner->img = img;
	return 0;
}

void fetchcontour(void *start, int step, VezPoint pt, std::vector<VezPoint> &points)
{
	traceBorder(static_cast<unsigned char *>(start), step, pt.x, pt.y, points);
}

void endcontourscan(ContourScanner *scanner)
{
	delete scanner;
}

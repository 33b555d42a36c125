// Contour drawing: boxes between consecutive contour points, and bounding boxes, marked with 255.
// Every loop range is clipped to the image first, so points far outside cost nothing.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "vez/contours.hpp"

namespace {

constexpr unsigned char kMark = 255;

// The image as rows of bytes; an image the header check refuses, or one without data, has none.
struct Canvas {
	unsigned char *data = nullptr;
	size_t step = 0;
	int cols = 0;
	int64_t rowBytes = 0, rows = 0;

	explicit Canvas(VezMat *image)
	{
		VezMat stub;
		VezMat *m = vezGetMatHeader(image, &stub, nullptr, 0);
		if (!m || !m->data)
			return;
		data = m->data;
		step = (size_t)m->step;
		cols = m->cols;
		rowBytes = (int64_t)m->cols * VEZ_ELEM_SIZE(m->type);
		rows = m->rows;
	}

	// Bytes (x, y) for x0 <= x < x1 of row y, where they lie in the image.
	void markRow(int64_t y, int64_t x0, int64_t x1) const
	{
		if (y < 0 || y >= rows)
			return;
		for (int64_t x = std::max<int64_t>(x0, 0); x < std::min(x1, rowBytes); x++)
			data[(size_t)y * step + (size_t)x] = kMark;
	}

	// Bytes (x, y) for y0 <= y < y1 of column x, where they lie in the image.
	void markColumn(int64_t x, int64_t y0, int64_t y1) const
	{
		if (x < 0 || x >= rowBytes)
			return;
		for (int64_t y = std::max<int64_t>(y0, 0); y < std::min(y1, rows); y++)
			data[(size_t)y * step + (size_t)x] = kMark;
	}

	// The outline of the box from (x0, y0) to (x1, y1) without its corner (x1, y1).
	void markBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const
	{
		markRow(y0, x0, x1);
		markRow(y1, x0, x1);
		markColumn(x0, y0, y1);
		markColumn(x1, y0, y1);
	}
};

} // namespace

void vezDrawContours(VezMat *image, const std::vector<std::vector<VezPoint>> &contours)
{
	const Canvas canvas(image);
	if (!canvas.data)
		return;
	for (const std::vector<VezPoint> &contour : contours)
		for (size_t k = 0; k < contour.size(); k++) {
			// Pairs (k - 1, k), with the closing pair (n - 1, 0) first.
			const VezPoint a = contour[k == 0 ? contour.size() - 1 : k - 1],
			               b = contour[k];
			canvas.markBox(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
			               std::max(a.y, b.y));
		}
}

void vezDrawBoundingBoxes(VezMat *image, const std::vector<std::vector<VezPoint>> &contours)
{
	const Canvas canvas(image);
	if (!canvas.data)
		return;
	for (const std::vector<VezPoint> &contour : contours) {
		if (contour.empty())
			continue;
		// The box starts from (cols - 1, rows - 1)..(1, 1), so it always reaches column 1
		// and row 1.
		int x0 = canvas.cols - 1, x1 = 1, y0 = (int)canvas.rows - 1, y1 = 1;
		for (const VezPoint &p : contour) {
			x0 = std::min(x0, p.x);
			x1 = std::max(x1, p.x);
			y0 = std::min(y0, p.y);
			y1 = std::max(y1, p.y);
		}
		canvas.markBox(x0, y0, x1, y1);
	}
}

// Masks up to 64 x 64 (one row and one column included) of any bytes, or of 0 and 1, with any
// offset, through findContours in both modes, boundingRect of every contour, the image form of
// vezBoundingRect and both drawing functions. Every point must lie in the image shifted by the
// offset (saturated); on 0/1 masks the external contours must be, in raster order, one per
// 8-connected component 4-adjacent to the background that reaches the frame, starting at the
// component's first pixel and spanning its bounding box.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vez/imgproc.hpp"

namespace {

using Contours = std::vector<std::vector<VezPoint>>;

int32_t read32(const uint8_t *p)
{
	int32_t v;
	std::memcpy(&v, p, sizeof v);
	return v;
}

int saturated(int64_t v)
{
	return (int)std::clamp<int64_t>(v, INT_MIN, INT_MAX);
}

void require(bool condition)
{
	if (!condition)
		std::abort();
}

struct Component {
	int firstX, firstY, xmin, ymin, xmax, ymax;
	bool nearOuterBackground;
};

// 8-connected components of the 1-pixels in raster order of their first pixels, each marked
// when a pixel of it is 4-adjacent to the zero pixels connected (4-way) to the frame.
std::vector<Component> components(const std::vector<uint8_t> &mask, int rows, int cols)
{
	// The background, padded by one zero pixel on each side, flooded from the corner.
	const int pr = rows + 2, pc = cols + 2;
	std::vector<uint8_t> outer((size_t)pr * pc, 0);
	const auto zeroAt = [&](int y, int x) {
		return y < 1 || y > rows || x < 1 || x > cols ||
		       mask[(size_t)(y - 1) * cols + (x - 1)] == 0;
	};
	std::vector<int> stack = {0};
	outer[0] = 1;
	while (!stack.empty()) {
		const int at = stack.back();
		stack.pop_back();
		const int y = at / pc, x = at % pc;
		const int next[4][2] = {{y - 1, x}, {y + 1, x}, {y, x - 1}, {y, x + 1}};
		for (const auto &n : next)
			if (n[0] >= 0 && n[0] < pr && n[1] >= 0 && n[1] < pc &&
			    !outer[(size_t)n[0] * pc + n[1]] && zeroAt(n[0], n[1])) {
				outer[(size_t)n[0] * pc + n[1]] = 1;
				stack.push_back(n[0] * pc + n[1]);
			}
	}
	std::vector<int> label(mask.size(), -1);
	std::vector<Component> found;
	for (int y0 = 0; y0 < rows; y0++)
		for (int x0 = 0; x0 < cols; x0++) {
			if (mask[(size_t)y0 * cols + x0] != 1 || label[(size_t)y0 * cols + x0] >= 0)
				continue;
			Component c{x0, y0, x0, y0, x0, y0, false};
			label[(size_t)y0 * cols + x0] = (int)found.size();
			stack = {y0 * cols + x0};
			while (!stack.empty()) {
				const int at = stack.back();
				stack.pop_back();
				const int y = at / cols, x = at % cols;
				c.xmin = std::min(c.xmin, x);
				c.xmax = std::max(c.xmax, x);
				c.ymin = std::min(c.ymin, y);
				c.ymax = std::max(c.ymax, y);
				const int p = (y + 1) * pc + (x + 1);
				if (outer[p - 1] || outer[p + 1] || outer[p - pc] || outer[p + pc])
					c.nearOuterBackground = true;
				for (int dy = -1; dy <= 1; dy++)
					for (int dx = -1; dx <= 1; dx++) {
						const int ny = y + dy, nx = x + dx;
						if (ny < 0 || ny >= rows || nx < 0 || nx >= cols)
							continue;
						const size_t n = (size_t)ny * cols + nx;
						if (mask[n] == 1 && label[n] < 0) {
							label[n] = (int)found.size();
							stack.push_back(ny * cols + nx);
						}
					}
			}
			found.push_back(c);
		}
	return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// rows, cols, flags, offset x, offset y, then the pixels (repeated when short): one per
	// byte, or one per bit for 0/1 masks.
	if (size < 11)
		return 0;
	const int rows = 1 + data[0] % 64, cols = 1 + data[1] % 64;
	const bool binary = data[2] & 1;
	const int64_t ox = read32(data + 3), oy = read32(data + 7);
	const uint8_t *bytes = data + 11;
	const size_t n = size - 11;
	std::vector<uint8_t> pixels((size_t)rows * cols);
	for (size_t i = 0; i < pixels.size(); i++) {
		if (n == 0)
			pixels[i] = 0;
		else
			pixels[i] = binary ? (bytes[i / 8 % n] >> (i % 8)) & 1 : bytes[i % n];
	}
	const std::vector<uint8_t> original = pixels;
	vez::Mat mask(rows, cols, VEZ_8UC1, pixels.data());

	Contours external, list;
	const vez::Point offset((int)ox, (int)oy);
	const int ne = vez::findContours(mask, external, VEZ_RETR_EXTERNAL, VEZ_CHAIN_APPROX_SIMPLE,
	                                 offset);
	const int nl =
	        vez::findContours(mask, list, VEZ_RETR_LIST, VEZ_CHAIN_APPROX_SIMPLE, offset);
	require(ne == (int)external.size() && nl == (int)list.size() && pixels == original);
	for (const Contours *set : {&external, &list})
		for (const std::vector<VezPoint> &contour : *set) {
			require(!contour.empty());
			for (const VezPoint &p : contour)
				require(p.x >= saturated(ox) && p.x <= saturated(ox + cols - 1) &&
				        p.y >= saturated(oy) && p.y <= saturated(oy + rows - 1));
			const vez::Rect r = vez::boundingRect(contour);
			require(r.width >= 1 && r.height >= 1);
		}

	if (binary) {
		std::vector<Component> want;
		for (const Component &c : components(pixels, rows, cols))
			if (c.nearOuterBackground)
				want.push_back(c);
		require(want.size() == external.size());
		for (size_t i = 0; i < want.size(); i++) {
			const Component &c = want[i];
			const VezPoint first = external[i][0];
			require(first.x == saturated(ox + c.firstX) &&
			        first.y == saturated(oy + c.firstY));
			// Without saturation the box is exact.
			if (ox + cols <= INT_MAX && oy + rows <= INT_MAX) {
				const vez::Rect r = vez::boundingRect(external[i]);
				require(r == vez::Rect((int)(ox + c.xmin), (int)(oy + c.ymin),
				                       c.xmax - c.xmin + 1, c.ymax - c.ymin + 1));
			}
		}
	}

	// The image form: the box of the non-zero bytes.
	VezMat header = mask;
	const VezRect box = vezBoundingRect(&header, 0);
	int xmin = cols, xmax = -1, ymin = rows, ymax = -1;
	for (int y = 0; y < rows; y++)
		for (int x = 0; x < cols; x++)
			if (pixels[(size_t)y * cols + x]) {
				xmin = std::min(xmin, x);
				xmax = std::max(xmax, x);
				ymin = std::min(ymin, y);
				ymax = std::max(ymax, y);
			}
	if (xmax < 0)
		require(box.x == 0 && box.y == 0 && box.width == 0 && box.height == 0);
	else
		require(box.x == xmin && box.y == ymin && box.width == xmax - xmin + 1 &&
		        box.height == ymax - ymin + 1);

	// Drawing with points anywhere (the offset moves them off the image) stays inside it.
	vezDrawContours(&header, list);
	vezDrawBoundingBoxes(&header, external);
	return 0;
}

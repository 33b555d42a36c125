// Whole-image contour extraction: vezContours scans a plain header in place, vez::findContours a
// framed copy of the caller's image.
#include "common_vez/imgproc/contour_scan.h"
#include "vez/imgproc.hpp"
#include "vez/vez_assert.h"

namespace vez_contours {

int scanAll(void *image, std::vector<std::vector<VezPoint>> &contours, int mode, int method,
            int64_t offsetX, int64_t offsetY)
{
	VEZ_ASSERT(
	        (mode == VEZ_RETR_EXTERNAL || mode == VEZ_RETR_LIST) &&
	                method == VEZ_CHAIN_APPROX_SIMPLE,
	        "(mode == VEZ_RETR_EXTERNAL||mode == VEZ_RETR_LIST) && method == "
	        "VEZ_CHAIN_APPROX_SIMPLE",
	        "int vezContours(void*, std::vector<std::vector<VezPoint> >&, int, int, VezPoint)");
	ContourScanner *scanner = startScan(image, offsetX, offsetY, false);
	if (!scanner)
		return 0;
	int count = 0;
	while (nextcontour(scanner, contours, mode))
		count++;
	endcontourscan(scanner);
	return count;
}

} // namespace vez_contours

int vezContours(void *image, std::vector<std::vector<VezPoint>> &contours, int mode, int method,
                VezPoint offset)
{
	return vez_contours::scanAll(image, contours, mode, method, offset.x, offset.y);
}

namespace vez {

int findContours(InputArray image, std::vector<std::vector<VezPoint>> &contours, int mode,
                 int method, Point offset)
{
	// A zero frame around a copy: borders of the caller's edge pixels are traced too, and the
	// caller's image is not marked.
	Mat framed;
	copyMakeBorder(image, framed, 1, 1, 1, 1, BORDER_CONSTANT | BORDER_ISOLATED, Scalar());
	VezMat header = framed;
	return vez_contours::scanAll(&header, contours, mode, method, (int64_t)offset.x - 1,
	                             (int64_t)offset.y - 1);
}

} // namespace vez

// The contour scan on plain headers: a raster scan that finds the start of each outer border of a
// 0/1 image and follows the border, recording its corner points. vez::findContours
// (vez/imgproc.hpp) runs it on a framed copy of the caller's image.
#pragma once

#include <cstdint>
#include <vector>

#include "vez/imgproc_c.h"
#include "vez/types_c.h"

// One scan of one image. While it runs the image holds 0 (background), 1 (foreground not yet on a
// traced border), 2 (on a traced border) and 130 (traced, at the right end of its run, or alone).
struct ContourScanner {
	std::vector<VezPoint> points; // the border being traced
	unsigned char *img0;          // first row
	unsigned char *img;           // current row
	int step;                     // row step in bytes
	int width;                    // scanned columns end here (cols - 1)
	int height;                   // scanned rows end here (rows - 1)
	int64_t offsetX, offsetY;     // added to every point, saturating
	VezPoint pt;                  // where the next search resumes
	VezPoint lnbd;                // the last border pixel passed on the current row
	int nbd;                      // the border mark
	signed char hole;             // always 0: no hole border is ever traced
};

// A scanner over an 8-bit single-channel VezMat with data, whose frame (first and last row and
// column) is set to 0; binarize first makes every non-zero byte 1. Any other image prints why and
// gives NULL.
ContourScanner *startcontourscan(void *image, VezPoint offset, bool binarize);
// Traces the next outer border (every one under VEZ_RETR_LIST, those outside other components
// under VEZ_RETR_EXTERNAL) and appends it to contours: 1, or 0 at the end of the image.
int nextcontour(ContourScanner *scanner, std::vector<std::vector<VezPoint>> &contours, int mode);
// Follows the outer border that starts at the 1-pixel start (whose point is pt) of an image with
// row step step, marking it and appending its corner points to points.
void fetchcontour(void *start, int step, VezPoint pt, std::vector<VezPoint> &points);
// Frees the scanner; NULL is ignored.
void endcontourscan(ContourScanner *scanner);

// Every outer border of an 8-bit 0/1 VezMat appended to contours; the number appended. The image
// keeps a zero frame and the border marks. An image the scan refuses gives 0.
int vezContours(void *image, std::vector<std::vector<VezPoint>> &contours, int mode, int method,
                VezPoint offset);

// Set to 255 the box between consecutive points of each contour (its closing pair included),
// without its far corner; bytes outside the image are skipped. An image without data is left.
void vezDrawContours(VezMat *image, const std::vector<std::vector<VezPoint>> &contours);
// Set to 255 the outline of each contour's bounding box, grown to reach column 1 and row 1.
void vezDrawBoundingBoxes(VezMat *image, const std::vector<std::vector<VezPoint>> &contours);

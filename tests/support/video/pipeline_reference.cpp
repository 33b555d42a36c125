/*
 * Computes the expected filler rows in place and delegates scaling to the per-pixel NV12
 * reference, uncropped.
 */
#include "tests/support/video/pipeline_reference.h"

#include <algorithm>

#include "tests/support/video/nv12_reference.h"

namespace zercam::test::video {

void filler_ref(std::vector<uint8_t> &frame, int width, int height)
{
	// The frame must already have room for the aligned rows. At height 1080, luma row 1079 fills
	// rows 1080 to 1087 and chroma row 539 fills 540 to 543.
	const int64_t w = width, h = height, rows = (h + 15) & ~int64_t{15};
	uint8_t *luma = frame.data();
	uint8_t *chroma = frame.data() + w * rows;
	for (int64_t y = h; y < rows; y++)
		std::copy_n(luma + (h - 1) * w, w, luma + y * w);
	for (int64_t y = h / 2; y < rows / 2; y++)
		std::copy_n(chroma + (h / 2 - 1) * w, w, chroma + y * w);
}

std::vector<uint8_t> scale_ref(const std::vector<uint8_t> &frame, int src_w, int src_h, int dst_w,
                               int dst_h, bool vector)
{
	return nv12_reference(vector ? Nv12Entry::Vector : Nv12Entry::Scalar, frame,
	                      Nv12Case{src_w, src_h, dst_w, dst_h}, 0);
}

} // namespace zercam::test::video

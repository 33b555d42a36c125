// libvips as a one-thread peer of the image-library benchmarks: images over the benchmark's planes,
// evaluation of a lazy pipeline into memory, and no operation cache (a repeated call must compute,
// not fetch its last result).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <vips/vips.h>

#include "vez/core.hpp"

namespace zercam::bench {

inline bool startVips()
{
	static const bool started = [] {
		if (VIPS_INIT("bench") != 0)
			return false;
		vips_concurrency_set(1);
		vips_cache_set_max(0);
		return true;
	}();
	return started;
}

// An image over the 8-bit plane m (continuous), which must outlive it.
inline VipsImage *vipsImageOf(const vez::Mat &m)
{
	return vips_image_new_from_memory(m.data, m.total(), m.cols, m.rows, 1, VIPS_FORMAT_UCHAR);
}

// Evaluates image into out (its bytes, row by row); false when vips fails.
inline bool vipsEvaluate(VipsImage *image, std::vector<uint8_t> &out)
{
	size_t size = 0;
	void *bytes = vips_image_write_to_memory(image, &size);
	if (!bytes)
		return false;
	out.assign(static_cast<uint8_t *>(bytes), static_cast<uint8_t *>(bytes) + size);
	g_free(bytes);
	return true;
}

} // namespace zercam::bench

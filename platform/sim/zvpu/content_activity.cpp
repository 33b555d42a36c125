/*
 * Sums absolute luma differences LCU by LCU over a slice's rows and divides by the number of
 * samples visited. Each LCU is clipped to the picture first, then measured either against its own
 * mean or against reference A. The result is thus a mean per visible sample, independent of slice
 * size.
 */
#include "platform/sim/zvpu/content_activity.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace plat::sim {

namespace {

constexpr uint32_t kSliceI = 2;

// The visible samples of one LCU.
struct LcuArea {
	uint32_t x0, y0, x1, y1;

	uint64_t samples() const { return uint64_t(x1 - x0) * (y1 - y0); }
};

uint64_t intra_deviation(const MosaicPlanes &planes, const LcuArea &area)
{
	uint64_t sum = 0;
	for (uint32_t y = area.y0; y < area.y1; y++)
		for (uint32_t x = area.x0; x < area.x1; x++)
			sum += planes.source_luma(x, y);
	// The mean is rounded down. The area must hold at least one sample, which slice_activity
	// ensures before calling, or this would divide by zero.
	const int64_t mean = int64_t(sum / area.samples());
	uint64_t deviation = 0;
	for (uint32_t y = area.y0; y < area.y1; y++)
		for (uint32_t x = area.x0; x < area.x1; x++)
			deviation += uint64_t(std::abs(int64_t(planes.source_luma(x, y)) - mean));
	return deviation;
}

uint64_t inter_difference(const MosaicPlanes &planes, const LcuArea &area)
{
	uint64_t difference = 0;
	for (uint32_t y = area.y0; y < area.y1; y++)
		for (uint32_t x = area.x0; x < area.x1; x++)
			difference += uint64_t(std::abs(int(planes.source_luma(x, y)) -
			                                int(planes.ref_luma[0].at(x, y))));
	return difference;
}

} // namespace

double slice_activity(const SliceWords &slice, const MosaicPlanes &planes)
{
	const uint32_t lcu = 1u << std::min<uint32_t>(slice.log2_lcu, 6);
	// An inter slice without reference A's luma is measured like an intra one, as there is nothing
	// to compare with.
	const bool intra = slice.slice_type == kSliceI || !planes.ref_luma[0].data;
	uint64_t total = 0;
	uint64_t samples = 0;
	for (uint32_t row = slice.first_lcu_row; row < slice.first_lcu_row + slice.slice_rows;
	     row++)
		for (uint32_t column = 0; column < uint32_t(slice.lcu_columns()); column++) {
			// With 64-sample LCUs and height 1080, row 16 covers y 1024 to 1080, so its LCUs count
			// 56 lines.
			const LcuArea area{column * lcu, row * lcu,
			                   std::min(planes.width, (column + 1) * lcu),
			                   std::min(planes.height, (row + 1) * lcu)};
			if (area.x0 >= area.x1 || area.y0 >= area.y1)
				continue;
			total += intra ? intra_deviation(planes, area)
			               : inter_difference(planes, area);
			samples += area.samples();
		}
	// A slice wholly outside the picture, or with no rows, has no samples and reports 0.
	return samples == 0 ? 0.0 : double(total) / double(samples);
}

} // namespace plat::sim

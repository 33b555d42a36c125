/*
 * Sets up the simulated core for B picture tests and puts its output in source order. Coding order
 * and source order differ with B pictures, so both ordering helpers sort by POC.
 */
#include "tests/vov/video/alcodec/b_gop_stream.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace alcodec_test {

plat::sim::ZvpuConfig b_gop_config(BFaults faults)
{
	plat::sim::ZvpuConfig config = mosaic_config();
	config.implied.rotate_b = faults.rotate;
	config.implied.swap_references = faults.swap;
	return config;
}

uint64_t sad(const Yuv &a, const Yuv &b)
{
	uint64_t sum = 0;
	for (size_t i = 0; i < a.bytes.size(); i++)
		sum += uint64_t(std::abs(a.bytes[i] - b.bytes[i]));
	return sum;
}

// Sorts indices rather than recs, because pocs[n] belongs to recs[n] and both must stay paired.
std::vector<Yuv> recs_by_poc(const Made &made, int width, int height)
{
	std::vector<size_t> order(made.recs.size());
	std::iota(order.begin(), order.end(), 0);
	std::sort(order.begin(), order.end(),
	          [&](size_t a, size_t b) { return made.pocs[a] < made.pocs[b]; });
	std::vector<Yuv> recs;
	for (size_t n : order)
		recs.push_back(crop(made.recs[n], width, height));
	return recs;
}

// POCs {0, 8, 4} give ranks {0, 2, 1}; equal POCs share the lowest rank.
std::vector<size_t> source_ranks_of(const std::vector<int64_t> &pocs)
{
	std::vector<int64_t> sorted = pocs;
	std::sort(sorted.begin(), sorted.end());
	std::vector<size_t> ranks;
	for (int64_t poc : pocs)
		ranks.push_back(size_t(std::lower_bound(sorted.begin(), sorted.end(), poc) -
		                       sorted.begin()));
	return ranks;
}

} // namespace alcodec_test

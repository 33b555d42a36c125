// Writes random 0/1 masks with their contours under both retrieval modes as JSON lines, for scipy
// to check against its own component labelling.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "vez/imgproc.hpp"

namespace {

using Contours = std::vector<std::vector<VezPoint>>;

std::string json(const Contours &contours)
{
	std::string out = "[";
	for (size_t i = 0; i < contours.size(); i++) {
		out += i ? ",[" : "[";
		for (size_t k = 0; k < contours[i].size(); k++)
			out += (k ? ",[" : "[") + std::to_string(contours[i][k].x) + "," +
			       std::to_string(contours[i][k].y) + "]";
		out += "]";
	}
	return out + "]";
}

void emit(int rows, int cols, double density, std::mt19937 &rng)
{
	vez::Mat mask(rows, cols, VEZ_8UC1);
	std::bernoulli_distribution on(density);
	std::string pixels = "[";
	for (int y = 0; y < rows; y++)
		for (int x = 0; x < cols; x++) {
			mask.ptr(y)[x] = on(rng) ? 1 : 0;
			pixels += (y || x ? "," : "") + std::to_string(mask.ptr(y)[x]);
		}
	Contours external, list;
	vez::findContours(mask, external, VEZ_RETR_EXTERNAL, VEZ_CHAIN_APPROX_SIMPLE);
	vez::findContours(mask, list, VEZ_RETR_LIST, VEZ_CHAIN_APPROX_SIMPLE);
	std::printf("{\"shape\":[%d,%d],\"mask\":%s],\"external\":%s,\"list\":%s}\n", rows, cols,
	            pixels.c_str(), json(external).c_str(), json(list).c_str());
}

} // namespace

int main()
{
	std::mt19937 rng(3104);
	static const double densities[] = {0.05, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95};
	for (int i = 0; i < 420; i++) {
		// Every tenth mask is one row, one column, or wide enough for the scan's longest
		// skip steps; the rest any size up to 64 x 64.
		int rows = 1 + (int)(rng() % 64), cols = 1 + (int)(rng() % 64);
		if (i % 10 == 0)
			rows = 1;
		else if (i % 10 == 1)
			cols = 1;
		else if (i % 10 == 2)
			cols = 64 + (int)(rng() % 200);
		emit(rows, cols, densities[i % 7], rng);
	}
	return 0;
}

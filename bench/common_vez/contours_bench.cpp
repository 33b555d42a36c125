// Contour extraction and bounding rectangles as the motion detector runs them (findContours with
// VEZ_RETR_EXTERNAL, then boundingRect of every contour) on 640x360 0/1 masks: empty, 5 % noise
// with four rectangles, and 50 % noise, against memcpy of the mask. The empty mask costs the
// framed copy and the scan, about two copies of the mask. Where libvips is found, its one-thread
// vips_labelregions of each mask (4-connected regions of equal value, background included: timing
// context, not the same work) is stated against our run on it. Every timed call's contour count
// and first rectangle (region count for the peer) are checked against the first call's.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"
#include "bench/support/image_frames.h"

#ifdef ZERCAM_BENCH_VIPS
#include "bench/common_vez/vips_peer.h"
#endif
#include "vez/imgproc.hpp"

namespace {

using vez::Mat;
namespace zb = zercam::bench;

constexpr zb::Frame kMask = {640, 360};

Mat maskOf(double noise, bool rectangles)
{
	Mat m(kMask.rows, kMask.cols, VEZ_8UC1);
	std::mt19937 rng(3104);
	std::bernoulli_distribution on(noise);
	for (int y = 0; y < m.rows; y++)
		for (int x = 0; x < m.cols; x++)
			m.ptr(y)[x] = noise > 0 && on(rng) ? 1 : 0;
	if (rectangles)
		for (int r = 0; r < 4; r++)
			for (int y = 40 + r * 70; y < 90 + r * 70; y++)
				for (int x = 50 + r * 140; x < 130 + r * 140; x++)
					m.ptr(y)[x] = 1;
	return m;
}

struct Result {
	size_t count;
	vez::Rect first;
	bool operator==(const Result &) const = default;
};

Result contoursAndBoxes(const Mat &mask, std::vector<std::vector<VezPoint>> &contours)
{
	contours.clear();
	vez::findContours(mask, contours, VEZ_RETR_EXTERNAL, VEZ_CHAIN_APPROX_SIMPLE);
	Result r{contours.size(), vez::Rect()};
	for (size_t i = 0; i < contours.size(); i++) {
		const vez::Rect box = vez::boundingRect(contours[i]);
		if (i == 0)
			r.first = box;
	}
	return r;
}

void contours(benchmark::State &state, double noise, bool rectangles)
{
	const Mat mask = maskOf(noise, rectangles);
	std::vector<std::vector<VezPoint>> list;
	const Result want = contoursAndBoxes(mask, list);
	for (auto _ : state) {
		const Result got = contoursAndBoxes(mask, list);
		benchmark::DoNotOptimize(list.data());
		if (!zb::require(state, got == want && (noise > 0 || got.count == 0), "contours"))
			break;
	}
	state.counters["contours"] = (double)want.count;
	state.SetBytesProcessed(state.iterations() * 2 * kMask.bytes());
}

#ifdef ZERCAM_BENCH_VIPS
// The number of regions, or -1 when vips fails.
int vipsRegions(VipsImage *mask, std::vector<uint8_t> &labels)
{
	VipsImage *out = nullptr;
	int segments = -1;
	const bool ok = vips_labelregions(mask, &out, "segments", &segments, nullptr) == 0 &&
	                zb::vipsEvaluate(out, labels);
	if (out)
		g_object_unref(out);
	return ok ? segments : -1;
}

void vipsPeer(benchmark::State &state, const std::string &ours, double noise, bool rectangles)
{
	zb::compare_to(state, ours);
	if (!zb::require(state, zb::startVips(), "vips start"))
		return;
	const Mat mask = maskOf(noise, rectangles);
	VipsImage *image = zb::vipsImageOf(mask);
	std::vector<uint8_t> labels;
	const int want = vipsRegions(image, labels);
	for (auto _ : state)
		if (!zb::require(state, want > 0 && vipsRegions(image, labels) == want,
		                 "vips regions"))
			break;
	g_object_unref(image);
	state.counters["regions"] = want;
}
#endif

const bool registered = [] {
	zb::registerMemcpy(kMask.bytes());
	struct Case {
		const char *name;
		double noise;
		bool rectangles;
	};
	static const Case kCases[] = {
	        {"empty", 0, false}, {"noise5_rectangles4", 0.05, true}, {"noise50", 0.5, false}};
	for (const Case &c : kCases) {
		const std::string ours =
		        "BM_contours_boxes/" + std::string(c.name) + "/" + kMask.name();
		benchmark::RegisterBenchmark(ours.c_str(), [c](benchmark::State &state) {
			zb::compare_to(state, zb::memcpyName(kMask.bytes()));
			contours(state, c.noise, c.rectangles);
		});
#ifdef ZERCAM_BENCH_VIPS
		benchmark::RegisterBenchmark(
		        ("BM_vips_labelregions/" + std::string(c.name) + "/" + kMask.name())
		                .c_str(),
		        [c, ours](benchmark::State &state) {
			        vipsPeer(state, ours, c.noise, c.rectangles);
		        });
#endif
	}
	return true;
}();

} // namespace

// Image processing on 640x360 and 1920x1080 8-bit planes: erosion and dilation with 3x3, 5x5 and
// 15x15 rectangles (replicated borders), the binary threshold and the zero-frame border copy of
// contour extraction (one pixel of 0 around the plane), each against memcpy of the same traffic
// (one plane read, one written: a plane copied) and, with the switch off, the 3x3 erosion and the
// threshold against their vector paths, all in one run. One element of every timed call's result
// is checked against the value computed directly from the source. Where libvips is found, its
// one-thread rank filter (minimum and maximum of each square) and its morphology (erosion and
// dilation of the plane made binary, 0 or 255, which is what it is defined on) beside each
// erosion and dilation.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"
#include "bench/support/image_frames.h"

#include "vez/core.hpp"
#include "vez/imgproc.hpp"

#ifdef ZERCAM_BENCH_VIPS
#include "bench/common_vez/vips_peer.h"
#endif

namespace {

using vez::Mat;
namespace zb = zercam::bench;

using zb::Frame;
using zb::kFrames;

struct Planes {
	explicit Planes(const Frame &f)
	        : src(f.rows, f.cols, VEZ_8UC1), dst(f.rows, f.cols, VEZ_8UC1),
	          framed(f.rows + 2, f.cols + 2, VEZ_8UC1)
	{
		for (size_t i = 0; i < f.bytes(); i++)
			src.data[i] = (uint8_t)(i * 7 + (i >> 9) * 13);
	}
	Mat src, dst, framed;
};

// The minimum (or maximum) over the k x k square centred on (y, x), which lies inside the plane.
uint8_t windowExtreme(const Mat &m, int y, int x, int k, bool max)
{
	uint8_t best = m.ptr(y)[x];
	for (int dy = -k / 2; dy <= k / 2; dy++)
		for (int dx = -k / 2; dx <= k / 2; dx++) {
			const uint8_t v = m.ptr(y + dy)[x + dx];
			best = max ? std::max(best, v) : std::min(best, v);
		}
	return best;
}

struct Job {
	std::string name;
	bool switchable; // also timed with the switch off
	std::function<bool(Planes &)> run_and_check;
};

std::vector<Job> jobs()
{
	std::vector<Job> list;
	for (int k : {3, 5, 15})
		for (int op : {vez::MORPH_ERODE, vez::MORPH_DILATE}) {
			const Mat kernel =
			        vez::getStructuringElement(vez::MORPH_RECT, vez::Size(k, k));
			list.push_back(
			        {std::string(op == vez::MORPH_ERODE ? "erode" : "dilate") +
			                 std::to_string(k) + "x" + std::to_string(k),
			         k == 3 && op == vez::MORPH_ERODE, [kernel, k, op](Planes &p) {
				         vez::morphologyOp(op, p.src, p.dst, kernel,
				                           vez::Point(-1, -1), 1,
				                           vez::BORDER_REPLICATE,
				                           vez::morphologyDefaultBorderValue());
				         const int y = p.src.rows / 2, x = p.src.cols / 3;
				         return p.dst.ptr(y)[x] ==
				                windowExtreme(p.src, y, x, k,
				                              op == vez::MORPH_DILATE);
			         }});
		}
	list.push_back({"threshold", true, [](Planes &p) {
		                vez::threshold(p.src, p.dst, 100, 1, VEZ_THRESH_BINARY);
		                const size_t i = p.src.total() * 2 / 3 + 5;
		                return p.dst.data[i] == (p.src.data[i] > 100 ? 1 : 0);
	                }});
	list.push_back({"zero_frame", false, [](Planes &p) {
		                vez::copyMakeBorder(p.src, p.framed, 1, 1, 1, 1,
		                                    vez::BORDER_CONSTANT | vez::BORDER_ISOLATED,
		                                    vez::Scalar(0));
		                const int y = p.src.rows - 1, x = p.src.cols - 1;
		                return p.framed.ptr(y + 1)[x + 1] == p.src.ptr(y)[x] &&
		                       p.framed.ptr(y + 1)[x + 2] == 0;
	                }});
	return list;
}

void runJob(benchmark::State &state, const Job &job, const Frame &f, bool vector)
{
	Planes p(f);
	vez::setUseSimd(vector ? 1 : 0);
	for (auto _ : state) {
		if (!zb::require(state, job.run_and_check(p), job.name.c_str()))
			break;
		benchmark::ClobberMemory();
	}
	vez::setUseSimd(1);
	state.SetBytesProcessed(state.iterations() * 2 * f.bytes());
}

#ifdef ZERCAM_BENCH_VIPS
// The k x k minimum (rank 0) or maximum (rank k*k - 1) of the plane.
bool vipsRank(VipsImage *in, int k, bool max, std::vector<uint8_t> &out)
{
	VipsImage *t = nullptr;
	const bool ok = vips_rank(in, &t, k, k, max ? k * k - 1 : 0, nullptr) == 0 &&
	                zb::vipsEvaluate(t, out);
	if (t)
		g_object_unref(t);
	return ok;
}

// Erosion or dilation of a 0/255 plane by the k x k square of 255s.
bool vipsMorph(VipsImage *in, VipsImage *mask, bool max, std::vector<uint8_t> &out)
{
	VipsImage *t = nullptr;
	const bool ok =
	        vips_morph(in, &t, mask,
	                   max ? VIPS_OPERATION_MORPHOLOGY_DILATE : VIPS_OPERATION_MORPHOLOGY_ERODE,
	                   nullptr) == 0 &&
	        zb::vipsEvaluate(t, out);
	if (t)
		g_object_unref(t);
	return ok;
}

// libvips' rank filter (morph false) on the plane, or its morphology (morph true) on the plane
// made binary, stated against the library's erosion or dilation of the same size.
void vipsPeer(benchmark::State &state, const Frame &f, int k, bool max, bool morph)
{
	const std::string name =
	        std::string(max ? "dilate" : "erode") + std::to_string(k) + "x" + std::to_string(k);
	zb::compare_to(state, "BM_" + name + "/" + f.name() + "/vector");
	Planes p(f);
	if (morph)
		for (size_t i = 0; i < f.bytes(); i++)
			p.src.data[i] = p.src.data[i] > 128 ? 255 : 0;
	const int y = f.rows / 2, x = f.cols / 3;
	const uint8_t want = windowExtreme(p.src, y, x, k, max);
	if (!zb::require(state, zb::startVips(), "vips start"))
		return;
	VipsImage *in = zb::vipsImageOf(p.src);
	VipsImage *mask = vips_image_new_matrix(k, k);
	for (int i = 0; i < k * k; i++)
		VIPS_MATRIX(mask, i % k, i / k)[0] = 255;
	std::vector<uint8_t> out;
	for (auto _ : state) {
		const bool ok = morph ? vipsMorph(in, mask, max, out) : vipsRank(in, k, max, out);
		if (!zb::require(state,
		                 ok && out.size() == f.bytes() &&
		                         out[(size_t)y * f.cols + x] == want,
		                 name.c_str()))
			break;
	}
	g_object_unref(mask);
	g_object_unref(in);
	state.SetBytesProcessed(state.iterations() * 2 * f.bytes());
}
#endif

const bool registered = [] {
	static const std::vector<Job> kJobs = jobs();
	for (const Frame &f : kFrames) {
		zb::registerMemcpy(f.bytes());
		for (const Job &job : kJobs)
			zb::registerVectorAndPerElement(
			        "BM_" + job.name + "/" + f.name(), f.bytes(),
			        [&job, f](benchmark::State &state, bool vector) {
				        runJob(state, job, f, vector);
			        },
			        job.switchable);
#ifdef ZERCAM_BENCH_VIPS
		for (int k : {3, 5, 15})
			for (bool max : {false, true})
				for (bool morph : {false, true})
					benchmark::RegisterBenchmark(
					        ("BM_" + std::string(max ? "dilate" : "erode") +
					         std::to_string(k) + "x" + std::to_string(k) + "/" +
					         f.name() + (morph ? "/vips_morph" : "/vips_rank"))
					                .c_str(),
					        [f, k, max, morph](benchmark::State &state) {
						        vipsPeer(state, f, k, max, morph);
					        });
#endif
	}
	return true;
}();

} // namespace

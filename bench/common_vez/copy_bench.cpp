// Copy, mirror, transposition and depth conversion of 640x360 and 1920x1080 planes, each against
// the same work done bare in the same run: copyTo and the top-to-bottom flip against memcpy of the
// plane, the left-to-right flip and the transpose against plain per-element loops, and the two
// conversions against plain per-element loops of the same rounding (8U to 32F widens; 32F to 8U
// rounds halves to even and saturates). One element of every timed call's result is checked.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"
#include "bench/support/image_frames.h"

#include "vez/core.hpp"

namespace {

using vez::Mat;
namespace zb = zercam::bench;

using zb::Frame;
using zb::kFrames;

// Both input planes are filled once and only read by the jobs, which write to the out planes.
// out8t has rows and columns swapped, the shape a transpose of the byte plane needs.
struct Planes {
	explicit Planes(const Frame &f)
	        : bytes(f.rows, f.cols, VEZ_8UC1), floats(f.rows, f.cols, VEZ_32FC1),
	          out8(f.rows, f.cols, VEZ_8UC1), out8t(f.cols, f.rows, VEZ_8UC1),
	          out32(f.rows, f.cols, VEZ_32FC1)
	{
		for (size_t i = 0; i < f.bytes(); i++) {
			bytes.data[i] = (uint8_t)(i * 7 + (i >> 9));
			// The values run from -20 to 279.5 in steps of a half, so the conversion to bytes
			// meets both saturation ends and exact ties.
			reinterpret_cast<float *>(floats.data)[i] = (float)(i % 600) * 0.5f - 20;
		}
	}
	Mat bytes, floats, out8, out8t, out32;
};

uint8_t roundedByte(float v)
{
	return (uint8_t)std::clamp(std::nearbyint(v), 0.0f, 255.0f);
}

// Both functions do the work once and return whether the checked element is right. A null bare
// means there is no loop to register, and the job is then stated against memcpy.
struct Job {
	const char *name;
	const char *baseline; // name prefix of the bare version, or "memcpy"
	std::function<bool(Planes &)> library;
	std::function<bool(Planes &)> bare;
};

// The element each check reads: somewhere in the last third of the plane.
size_t probe(const Mat &m)
{
	return m.total() * 2 / 3 + 5;
}

const Job kJobs[] = {
        {"copyTo", "memcpy",
         [](Planes &p) {
	         p.bytes.copyTo(p.out8);
	         return p.out8.data[probe(p.out8)] == p.bytes.data[probe(p.bytes)];
         },
         nullptr},
        {"flip_top_to_bottom", "memcpy",
         [](Planes &p) {
	         vez::flip(p.bytes, p.out8, 0);
	         return p.out8.ptr(p.bytes.rows - 1)[3] == p.bytes.ptr(0)[3];
         },
         nullptr},
        {"flip_left_to_right", "BM_BareFlipLeftToRight",
         [](Planes &p) {
	         vez::flip(p.bytes, p.out8, 1);
	         return p.out8.ptr(7)[p.bytes.cols - 1] == p.bytes.ptr(7)[0];
         },
         [](Planes &p) {
	         // A store through a uint8_t pointer may alias anything, the plane headers included,
	         // so the width and row pointers are held in locals that need no reloading per
	         // element.
	         const int cols = p.bytes.cols;
	         for (int y = 0; y < p.bytes.rows; y++) {
		         const uint8_t *s = p.bytes.ptr(y);
		         uint8_t *d = p.out8.ptr(y);
		         for (int x = 0; x < cols; x++)
			         d[x] = s[cols - 1 - x];
	         }
	         return p.out8.ptr(7)[cols - 1] == p.bytes.ptr(7)[0];
         }},
        {"transpose", "BM_BareTranspose",
         [](Planes &p) {
	         vez::transpose(p.bytes, p.out8t);
	         return p.out8t.ptr(5)[9] == p.bytes.ptr(9)[5];
         },
         [](Planes &p) {
	         const int rows = p.bytes.rows, cols = p.bytes.cols;
	         // Reads run along a source row while writes step a whole output row, rows bytes, each
	         // time. With 360 rows, the source element at row 9, column 5 lands at 5 * 360 + 9 =
	         // 1809.
	         for (int y = 0; y < rows; y++)
		         for (int x = 0; x < cols; x++)
			         p.out8t.data[(size_t)x * rows + y] =
			                 p.bytes.data[(size_t)y * cols + x];
	         return p.out8t.ptr(5)[9] == p.bytes.ptr(9)[5];
         }},
        {"convertTo_8U_to_32F", "BM_BareConvert8Uto32F",
         [](Planes &p) {
	         p.bytes.convertTo(p.out32, VEZ_32F, 1, 0);
	         // Every 8-bit value is exact in a float, so plain equality is enough.
	         return reinterpret_cast<float *>(p.out32.data)[probe(p.out32)] ==
	                (float)p.bytes.data[probe(p.bytes)];
         },
         [](Planes &p) {
	         const uint8_t *s = p.bytes.data;
	         float *d = reinterpret_cast<float *>(p.out32.data);
	         const size_t n = p.bytes.total();
	         for (size_t i = 0; i < n; i++)
		         d[i] = (float)s[i];
	         return d[probe(p.out32)] == (float)p.bytes.data[probe(p.bytes)];
         }},
        {"convertTo_32F_to_8U", "BM_BareConvert32Fto8U",
         [](Planes &p) {
	         p.floats.convertTo(p.out8, VEZ_8U, 1, 0);
	         // The expected byte comes from the same rounding the bare loop uses, so both sides
	         // are held to one rule.
	         return p.out8.data[probe(p.out8)] ==
	                roundedByte(reinterpret_cast<float *>(p.floats.data)[probe(p.floats)]);
         },
         [](Planes &p) {
	         const float *s = reinterpret_cast<const float *>(p.floats.data);
	         uint8_t *d = p.out8.data;
	         const size_t n = p.floats.total();
	         for (size_t i = 0; i < n; i++)
		         d[i] = roundedByte(s[i]);
	         return p.out8.data[probe(p.out8)] == roundedByte(s[probe(p.floats)]);
         }},
};

void runJob(benchmark::State &state, const std::function<bool(Planes &)> &run, const Frame &f,
            const char *what)
{
	// Filling the planes stays outside the timed loop. The one-element check is inside it, for
	// library and bare runs alike.
	Planes p(f);
	for (auto _ : state) {
		if (!zb::require(state, run(p), what))
			break;
		benchmark::ClobberMemory();
	}
}

// Initialising this constant does the registration. It has to stay below kJobs, whose
// std::function members must be constructed before the loop reads them.
const bool registered = [] {
	for (const Frame &f : kFrames) {
		const std::string memcpy_name = "BM_Memcpy/" + f.name();
		benchmark::RegisterBenchmark(memcpy_name.c_str(), zb::memcpyTraffic, f.bytes());
		for (const Job &job : kJobs) {
			std::string baseline = memcpy_name;
			if (job.bare) {
				baseline = std::string(job.baseline) + "/" + f.name();
				benchmark::RegisterBenchmark(
				        baseline.c_str(), [&job, f](benchmark::State &state) {
					        runJob(state, job.bare, f, job.name);
				        });
			}
			// The lambda runs long after this loop has ended, so it copies the frame and the
			// baseline name. The job can be held by reference because kJobs has static storage.
			benchmark::RegisterBenchmark(
			        (std::string("BM_") + job.name + "/" + f.name()).c_str(),
			        [&job, f, baseline](benchmark::State &state) {
				        zb::compare_to(state, baseline);
				        runJob(state, job.library, f, job.name);
			        });
		}
	}
	return true;
}();

} // namespace

// Both scaling entries against the per-pixel reference, byte for byte over whole destinations, with
// the source window, the destination and the work buffer each ending at an inaccessible page. The
// host builds this file once per vector backend; each build's suites are named after it.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/vov/video/scale/nv12_scale.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/video/nv12_reference.h"

#define NV12_SUITE_(backend, name) Nv12##name##backend
#define NV12_SUITE(backend, name) NV12_SUITE_(backend, name)
#define Nv12ScaleTest NV12_SUITE(NV12_BACKEND, ScaleTest)

namespace {

constexpr uint8_t kNv12ScaleCanary = 0xCD;

using Entry = int (*)(const uint8_t *, uint8_t *, int, int, int, int, uint8_t, int, int, int, int,
                      void *);

Entry entry_of(Nv12Entry e)
{
	return e == Nv12Entry::Scalar ? vov::video::nv12_scale : vov::video::nv12_scale_vez;
}

const char *name_of(Nv12Entry e)
{
	return e == Nv12Entry::Scalar ? "nv12_scale" : "nv12_scale_vez";
}

std::string describe(const Nv12Case &c)
{
	std::string s = std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + " -> " +
	                std::to_string(c.dstW) + "x" + std::to_string(c.dstH);
	if (c.crop)
		s += " crop " + std::to_string(c.cropW) + "x" + std::to_string(c.cropH) + " at (" +
		     std::to_string(c.left) + ", " + std::to_string(c.top) + ")";
	return s;
}

// Content where neighbouring pixels differ irregularly, so a wrong tap or weight shows.
std::vector<uint8_t> picture(const Nv12Case &c, uint32_t seed)
{
	std::vector<uint8_t> src(nv12_source_bytes(c));
	std::mt19937 rng(seed);
	for (auto &b : src)
		b = (uint8_t)rng();
	return src;
}

struct ScaleRun {
	int result;
	std::vector<uint8_t> dst;
};

// Runs ENTRY with the source window's last byte, the destination and the minimum work buffer
// each against a guard page.
ScaleRun run_guarded(Nv12Entry e, const std::vector<uint8_t> &src, const Nv12Case &c)
{
	// Without crop the window's last byte is the picture's; with crop the bytes after the
	// window's last chroma byte are left out.
	size_t used = src.size();
	if (c.crop) {
		const size_t chroma_end = (size_t)c.srcW * c.srcH +
		                          ((size_t)(c.top + 1) / 2 + c.cropH / 2 - 1) * c.srcW +
		                          c.left + c.cropW;
		const size_t luma_end = ((size_t)c.top + c.cropH - 1) * c.srcW + c.left + c.cropW;
		used = c.cropH >= 2 ? chroma_end : luma_end;
	}
	GuardedBuffer source(used);
	std::memcpy(source.data(), src.data(), used);
	GuardedBuffer dest(nv12_destination_bytes(c));
	std::memset(dest.data(), kNv12ScaleCanary, dest.size());
	GuardedBuffer work(vov::video::nv12_scale_work_bytes(c.dstW, c.dstH));
	const int offset = c.crop ? c.top * c.srcW + c.left : 0;
	const int r = entry_of(e)(source.data(), dest.data(), c.srcW, c.srcH, c.dstW, c.dstH,
	                          c.crop, offset, c.cropW, c.cropH, 4, work.data());
	return {r, std::vector<uint8_t>(dest.data(), dest.data() + dest.size())};
}

void expect_reference(const Nv12Case &c, uint32_t seed)
{
	const std::vector<uint8_t> src = picture(c, seed);
	for (Nv12Entry e : {Nv12Entry::Scalar, Nv12Entry::Vector}) {
		const ScaleRun run = run_guarded(e, src, c);
		ASSERT_EQ(run.result, 0) << name_of(e) << " " << describe(c);
		const std::vector<uint8_t> want = nv12_reference(e, src, c, kNv12ScaleCanary);
		const auto diff = std::mismatch(run.dst.begin(), run.dst.end(), want.begin());
		ASSERT_TRUE(diff.first == run.dst.end())
		        << name_of(e) << " " << describe(c) << ": first difference at byte "
		        << (diff.first - run.dst.begin()) << " of " << run.dst.size() << ", got "
		        << (int)*diff.first << ", want " << (int)*diff.second;
	}
}

TEST(Nv12ScaleTest, EqualsTheReferenceOverATableOfSizes)
{
	const Nv12Case cases[] = {
	        // The camera's sizes, down and up, and the fixed pairs of the vector entry.
	        {1920, 1080, 640, 360},
	        {1920, 1088, 1280, 720},
	        {2560, 1440, 1920, 1088},
	        {1280, 720, 720, 576},
	        {1280, 720, 640, 360},
	        {640, 360, 1920, 1080},
	        {640, 360, 1280, 720},
	        // Row duplication, and the same window cropped from a larger source.
	        {1280, 720, 1280, 960},
	        {1920, 1088, 1280, 960, true, 100, 320, 1280, 720},
	        // Equal sizes copy; a crop of equal size copies the window, chroma from row 45.
	        {640, 360, 640, 360},
	        {1280, 720, 640, 360, true, 90, 160, 640, 360},
	        // Equal sizes with a stride wider than the window.
	        {1280, 720, 1000, 500, true, 20, 100, 1000, 500},
	        // An odd crop top starts the chroma window a row lower.
	        {640, 360, 320, 180, true, 31, 64, 400, 300},
	        // Odd destination sizes, and ratios where a group of outputs spans more than one
	        // gather (the vector entry blends through its tables there).
	        {640, 360, 317, 181},
	        {640, 360, 33, 17},
	        {1920, 1080, 320, 180},
	        {1920, 1080, 161, 91},
	        {1920, 1080, 2, 2},
	        {1920, 1080, 1, 1},
	        // Widths under one gather of the vector entry, and sizes near them.
	        {30, 20, 20, 10},
	        {32, 16, 31, 15},
	        {34, 18, 33, 17},
	        {2, 2, 5, 7},
	        // A width that shrinks while the height grows: the centre rule's first rows sit at
	        // v < 0.
	        {64, 32, 48, 64},
	        {320, 180, 200, 360},
	        // 2x up and 2:1 down: the last column's second tap is clamped.
	        {320, 180, 640, 360},
	        {640, 360, 320, 180},
	        // Exact 2:1 averages 2 x 2 blocks in the vector entry: rows that end inside a
	        // vector, an odd width, a cropped window, and a width under one vector.
	        {80, 40, 40, 20},
	        {66, 34, 33, 17},
	        {1280, 720, 320, 180, true, 90, 160, 640, 360},
	        {30, 20, 15, 10},
	        // Plans that fit the work buffer with no room left for kept row sums.
	        {800, 200, 640, 100},
	        // Columns of one source byte each (3:1 at centres, or equal widths) under rows that
	        // blend two source rows; from 1088 rows to 368 the first output row weighs its
	        // second source row at 16.
	        {1920, 1088, 640, 368},
	        {198, 100, 66, 31},
	        {640, 360, 640, 300},
	        {96, 40, 96, 70},
	        // 1.5:1 columns repeat every two columns: a row ending in a part period, a cropped
	        // window with a wider stride.
	        {300, 40, 200, 30},
	        {1280, 720, 640, 360, true, 30, 62, 960, 540},
	};
	uint32_t seed = 1;
	for (const Nv12Case &c : cases)
		expect_reference(c, seed++);
}

TEST(Nv12ScaleTest, EqualsTheReferenceOnSeededRandomSizes)
{
	std::mt19937 rng(2026);
	const auto pick = [&](int lo, int hi) {
		return std::uniform_int_distribution<int>(lo, hi)(rng);
	};
	for (int i = 0; i < 40; i++) {
		Nv12Case c{2 * pick(1, 400), 2 * pick(1, 240), pick(1, 900), pick(1, 500)};
		if (i % 2) {
			c.crop = true;
			c.cropW = 2 * pick(1, c.srcW / 2);
			c.cropH = 2 * pick(1, c.srcH / 2);
			c.left = 2 * pick(0, (c.srcW - c.cropW) / 2);
			c.top = 2 * pick(0, (c.srcH - c.cropH) / 2);
		}
		expect_reference(c, (uint32_t)i);
	}
}

TEST(Nv12ScaleTest, EntriesGiveTheSameBytesWheneverTheWidthDoesNotShrink)
{
	std::mt19937 rng(7);
	const auto pick = [&](int lo, int hi) {
		return std::uniform_int_distribution<int>(lo, hi)(rng);
	};
	for (int i = 0; i < 20; i++) {
		const int srcW = 2 * pick(1, 200);
		const Nv12Case c{srcW, 2 * pick(1, 200), pick(srcW, 3 * srcW), pick(1, 400)};
		const std::vector<uint8_t> src = picture(c, (uint32_t)i);
		ASSERT_EQ(run_guarded(Nv12Entry::Scalar, src, c).dst,
		          run_guarded(Nv12Entry::Vector, src, c).dst)
		        << describe(c);
	}
}

// A source whose luma rows all hold 37 x column (mod 256) shows which two columns a destination
// column blends and with what weight.
TEST(Nv12ScaleTest, ColumnTapsOfTheWorkedCases)
{
	struct Row {
		Nv12Entry entry;
		int srcW, srcH, dstW, dstH;
		int column; // -1: the last
		int x0, x1, fx;
	};
	const Row rows[] = {
	        {Nv12Entry::Scalar, 1920, 1088, 1280, 720, 1, 1, 2, 8},
	        {Nv12Entry::Vector, 1920, 1088, 1280, 720, 1, 1, 2, 12},
	        {Nv12Entry::Scalar, 640, 360, 320, 180, -1, 638, 639, 0},
	        {Nv12Entry::Vector, 640, 360, 320, 180, -1, 638, 639, 8},
	        {Nv12Entry::Scalar, 320, 180, 640, 360, -1, 319, 319, 8},
	        {Nv12Entry::Vector, 320, 180, 640, 360, -1, 319, 319, 8},
	};
	for (const Row &r : rows) {
		const Nv12Case c{r.srcW, r.srcH, r.dstW, r.dstH};
		std::vector<uint8_t> src(nv12_source_bytes(c), 128);
		for (int y = 0; y < r.srcH; y++)
			for (int x = 0; x < r.srcW; x++)
				src[(size_t)y * r.srcW + x] = (uint8_t)(37 * x);
		const ScaleRun run = run_guarded(r.entry, src, c);
		ASSERT_EQ(run.result, 0);
		const int column = r.column < 0 ? r.dstW - 1 : r.column;
		const int want =
		        ((16 - r.fx) * (uint8_t)(37 * r.x0) + r.fx * (uint8_t)(37 * r.x1)) >> 4;
		for (int y = 0; y < r.dstH; y++)
			ASSERT_EQ(run.dst[(size_t)y * r.dstW + column], want)
			        << name_of(r.entry) << " " << describe(c) << " row " << y;
	}
}

// 1280x720 to 1280x960 repeats rows 0, 0, 1, 2, 3, 3, ...: here each row is filled with its index.
TEST(Nv12ScaleTest, RowDuplicationRepeatsEveryFourthRowOfTheWindow)
{
	for (bool crop : {false, true}) {
		const Nv12Case c = crop ? Nv12Case{1920, 1088, 1280, 960, true, 200, 64, 1280, 720}
		                        : Nv12Case{1280, 720, 1280, 960};
		std::vector<uint8_t> src(nv12_source_bytes(c));
		for (int y = 0; y < c.srcH; y++)
			std::memset(&src[(size_t)y * c.srcW], y - c.top, c.srcW);
		for (int y = 0; y < c.srcH / 2; y++)
			std::memset(&src[(size_t)(c.srcH + y) * c.srcW], y - c.top / 2, c.srcW);
		for (Nv12Entry e : {Nv12Entry::Scalar, Nv12Entry::Vector}) {
			const ScaleRun run = run_guarded(e, src, c);
			ASSERT_EQ(run.result, 0);
			for (int r = 0; r < 960; r++)
				ASSERT_EQ(run.dst[(size_t)r * 1280 + 640], (uint8_t)(r * 3 / 4))
				        << name_of(e) << " crop " << crop << " row " << r;
			for (int r = 0; r < 480; r++)
				ASSERT_EQ(run.dst[(size_t)(960 + r) * 1280 + 641],
				          (uint8_t)(r * 3 / 4))
				        << name_of(e) << " crop " << crop << " chroma row " << r;
		}
	}
}

// Every refused call returns -1 and leaves the destination as it was.
TEST(Nv12ScaleTest, RefusesUnusableSizesAndCropWindows)
{
	struct Refused {
		const char *why;
		int srcW, srcH, dstW, dstH;
		uint8_t crop;
		int offset, cropW, cropH;
		bool work;
	};
	const Refused rows[] = {
	        {"crop right of the source", 64, 32, 16, 16, 1, 32, 40, 16, true},
	        {"crop below the source", 64, 32, 16, 16, 1, 20 * 64, 32, 16, true},
	        {"crop offset negative", 64, 32, 16, 16, 1, -2, 32, 16, true},
	        {"crop width zero", 64, 32, 16, 16, 1, 0, 0, 16, true},
	        {"crop height negative", 64, 32, 16, 16, 1, 0, 32, -2, true},
	        {"crop's chroma below the source", 64, 33, 16, 16, 1, 64, 32, 32, true},
	        {"source width zero", 0, 32, 16, 16, 0, 0, 0, 0, true},
	        {"source one row high", 64, 1, 16, 16, 0, 0, 0, 0, true},
	        {"destination width zero", 64, 32, 0, 16, 0, 0, 0, 0, true},
	        {"destination height negative", 64, 32, 16, -4, 0, 0, 0, 0, true},
	        {"destination wider than 16-bit indices", 64, 32, 65536, 2, 0, 0, 0, 0, true},
	        {"no work buffer for a blend", 64, 32, 16, 16, 0, 0, 0, 0, false},
	};
	std::vector<uint8_t> src(64 * 33 * 2, 9);
	std::vector<uint8_t> dst(65536 * 24, kNv12ScaleCanary);
	std::vector<uint8_t> work(vov::video::nv12_scale_work_bytes(65536, 16));
	for (const Refused &r : rows) {
		for (Nv12Entry e : {Nv12Entry::Scalar, Nv12Entry::Vector}) {
			EXPECT_EQ(entry_of(e)(src.data(), dst.data(), r.srcW, r.srcH, r.dstW,
			                      r.dstH, r.crop, r.offset, r.cropW, r.cropH, 4,
			                      r.work ? work.data() : nullptr),
			          -1)
			        << name_of(e) << ": " << r.why;
			ASSERT_TRUE(std::all_of(dst.begin(), dst.end(),
			                        [](uint8_t b) { return b == kNv12ScaleCanary; }))
			        << name_of(e) << ": " << r.why;
		}
	}
}

} // namespace

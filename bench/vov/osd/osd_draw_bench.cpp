// One drawing pass of an OSD group over a 1080p frame that is not being written, 16 and 512
// regions, each kind against the memory work it cannot avoid in the same run: lines and
// rectangles against memset of the row spans each region paints, region by region (and, beside
// it, of the union of the spans the whole pass paints, which counts overlaps once), bitmaps
// against memcpy of their bytes, covers and pictures against the same image-processing jobs made
// directly on a record-only unit.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "bench/support/baseline.h"
#include "src/vov/core/module/system_modules.h"
#include "src/vov/osd/ipu.h"
#include "src/vov/osd/osd_group.h"
#include "src/vov/osd/osd_state.h"
#include "tests/support/osd_board.h"
#include "vov_alloc.h"
#include "vov_log.h"
#include "vov_osd.h"

namespace {

using namespace vov::osd;

constexpr int kWidth = 1920, kHeight = 1080, kRows = 1088;
constexpr int kFrameBytes = kWidth * kRows * 3 / 2;
constexpr int kChromaOffset = kWidth * kRows;
constexpr int kBitmapW = 64, kBitmapH = 32;
constexpr int kPictureSide = 32;
constexpr uint8_t kMark = 0;

enum class Kind { Strokes, Bitmaps, Layers };

struct Span {
	int y, left, right;
};

// The bytes one region (or a whole pass) paints: luma row spans and chroma row spans.
struct RegionSpans {
	std::vector<Span> luma, chroma;
};

// Runs of bytes that differ from the marker in ROWS rows of PLANE.
std::vector<Span> marked_spans(const uint8_t *plane, int rows)
{
	static const std::array<uint8_t, kWidth> blank = [] {
		std::array<uint8_t, kWidth> row;
		row.fill(kMark);
		return row;
	}();
	std::vector<Span> spans;
	for (int y = 0; y < rows; y++) {
		const uint8_t *row = plane + y * kWidth;
		if (std::memcmp(row, blank.data(), kWidth) == 0)
			continue;
		for (int x = 0; x < kWidth;) {
			if (row[x] == kMark) {
				x++;
				continue;
			}
			int end = x;
			while (end + 1 < kWidth && row[end + 1] != kMark)
				end++;
			spans.push_back({y, x, end});
			x = end + 1;
		}
	}
	return spans;
}

void fill_spans(uint8_t *plane, const std::vector<Span> &spans, uint8_t value)
{
	for (const Span &s : spans)
		std::memset(plane + s.y * kWidth + s.left, value, size_t(s.right - s.left + 1));
}

struct Rig {
	Rig()
	{
		vov_log_set_level(VOV_LOG_FATAL);
		zercam::test::osd_board().ipu().set_record_only(true);
		started = vov::OSDInit() == 0 && VOV_OSD_CreateGroup(0) == 0 &&
		          VOV_OSD_Start(0) == 0 && VOV_Alloc(&memory, kFrameBytes, "bench") == 0;
		frame.info.width = kWidth;
		frame.info.height = kHeight;
		frame.info.virAddr = reinterpret_cast<void *>(memory.vaddr);
		frame.info.phyAddr = memory.paddr;
		bits.resize(kBitmapW * kBitmapH);
		pixels.resize(kPictureSide * kPictureSide * 4, 0x80);
		std::mt19937 rng(7);
		for (uint8_t &b : bits)
			b = rng() % 2 ? uint8_t(rng()) : 0;
	}
	uint8_t *luma() { return reinterpret_cast<uint8_t *>(memory.vaddr); }
	uint8_t *chroma() { return luma() + kChromaOffset; }

	// Registers COUNT regions of KIND in group 0 in place of the ones before.
	void regions(Kind kind, int count)
	{
		for (int h : handles) {
			VOV_OSD_UnRegisterRgn(h, 0);
			VOV_OSD_DeleteRgn(h);
		}
		handles.clear();
		std::mt19937 rng{uint32_t(count)};
		auto pick = [&](int lo, int hi) {
			return std::uniform_int_distribution(lo, hi)(rng);
		};
		OSDGrpRgnAttr grp{};
		grp.show = 1;
		grp.scale_x = grp.scale_y = 1.0f;
		grp.alpha_enable = 1;
		grp.global_alpha = 200;
		for (int i = 0; i < count; i++) {
			OSDRgnAttr a{};
			a.x0 = pick(0, kWidth - 1);
			a.y0 = pick(0, kHeight - 1);
			switch (kind) {
			case Kind::Strokes:
				a.type = i % 2 ? OSD_RGN_RECT : OSD_RGN_LINE;
				a.x1 = std::min(kWidth - 1, a.x0 + pick(-200, 200) + 1);
				a.y1 = std::min(kHeight - 1, a.y0 + pick(-100, 100));
				a.line_width = uint32_t(pick(1, 8));
				a.pixel_format = 8;
				a.data = 0xffffff;
				break;
			case Kind::Bitmaps:
				a.type = OSD_RGN_BITMAP;
				a.x0 = std::min(a.x0, kWidth - kBitmapW);
				a.y0 = std::min(a.y0, kHeight - kBitmapH);
				a.x1 = a.x0 + kBitmapW - 1;
				a.y1 = a.y0 + kBitmapH - 1;
				a.data = reinterpret_cast<uintptr_t>(bits.data());
				break;
			case Kind::Layers:
				a.type = i % 2 ? OSD_RGN_PIC : OSD_RGN_COVER;
				a.x0 = std::min(a.x0, kWidth - kPictureSide);
				a.y0 = std::min(a.y0, kHeight - kPictureSide);
				a.x1 = a.x0 + kPictureSide - 1;
				a.y1 = a.y0 + kPictureSide - 1;
				a.pixel_format = 17;
				a.data = i % 2 ? reinterpret_cast<uintptr_t>(pixels.data())
				               : 0x80ff8000;
				break;
			}
			int h = VOV_OSD_CreateRgn(&a);
			if (h >= 0 && VOV_OSD_RegisterRgn(h, 0, &grp) == 0)
				handles.push_back(h);
		}
	}

	bool draw()
	{
		return osd_draw_group(vov::osd::osd_context()->device->groups[0], &frame, 0) == 0;
	}

	// What the whole pass paints: the union over all regions.
	bool union_spans(RegionSpans *painted)
	{
		std::memset(luma(), kMark, kFrameBytes);
		if (!draw())
			return false;
		*painted = {marked_spans(luma(), kHeight), marked_spans(chroma(), kHeight / 2)};
		return true;
	}

	// What each region paints drawn alone, in the order of the pass: the others hidden.
	bool own_spans(std::vector<RegionSpans> *regions)
	{
		for (int h : handles)
			if (VOV_OSD_ShowRgn(h, 0, 0) != 0)
				return false;
		std::memset(luma(), kMark, kFrameBytes);
		regions->clear();
		for (int h : handles) {
			if (VOV_OSD_ShowRgn(h, 0, 1) != 0 || !draw() ||
			    VOV_OSD_ShowRgn(h, 0, 0) != 0)
				return false;
			RegionSpans own{marked_spans(luma(), kHeight),
			                marked_spans(chroma(), kHeight / 2)};
			fill_spans(luma(), own.luma, kMark);
			fill_spans(chroma(), own.chroma, kMark);
			regions->push_back(std::move(own));
		}
		for (int h : handles)
			if (VOV_OSD_ShowRgn(h, 0, 1) != 0)
				return false;
		return true;
	}

	VOVAlloc memory{};
	VBMFrame frame{};
	std::vector<uint8_t> bits, pixels;
	std::vector<int> handles;
	bool started = false;
};

Rig &rig()
{
	static Rig instance;
	return instance;
}

// The bare work of the pass below: each region's own spans, region by region in the pass's order,
// so overlapping regions and a rectangle's corners are written as often as the pass writes them.
void BM_MemsetOwnSpans(benchmark::State &state)
{
	Rig &r = rig();
	if (!zercam::bench::require(state, r.started, "rig"))
		return;
	r.regions(Kind::Strokes, int(state.range(0)));
	std::vector<RegionSpans> regions;
	if (!zercam::bench::require(state, r.own_spans(&regions), "spans of each region"))
		return;
	size_t luma_spans = 0, chroma_spans = 0;
	for (const RegionSpans &own : regions) {
		luma_spans += own.luma.size();
		chroma_spans += own.chroma.size();
	}
	for (auto _ : state) {
		for (const RegionSpans &own : regions) {
			fill_spans(r.luma(), own.luma, 219);
			fill_spans(r.chroma(), own.chroma, 128);
		}
		benchmark::ClobberMemory();
	}
	state.counters["spans"] = double(luma_spans);
	state.counters["chroma_spans"] = double(chroma_spans);
}
BENCHMARK(BM_MemsetOwnSpans)->Arg(16)->Arg(512)->Unit(benchmark::kMicrosecond);

// Less than the pass must do: the union of what it paints, each byte written once.
void BM_MemsetUnionSpans(benchmark::State &state)
{
	Rig &r = rig();
	if (!zercam::bench::require(state, r.started, "rig"))
		return;
	r.regions(Kind::Strokes, int(state.range(0)));
	RegionSpans painted;
	if (!zercam::bench::require(state, r.union_spans(&painted), "painted spans"))
		return;
	for (auto _ : state) {
		fill_spans(r.luma(), painted.luma, 219);
		fill_spans(r.chroma(), painted.chroma, 128);
		benchmark::ClobberMemory();
	}
	state.counters["spans"] = double(painted.luma.size());
	state.counters["chroma_spans"] = double(painted.chroma.size());
}
BENCHMARK(BM_MemsetUnionSpans)->Arg(16)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_DrawLinesAndRects(benchmark::State &state)
{
	Rig &r = rig();
	if (!zercam::bench::require(state, r.started, "rig"))
		return;
	r.regions(Kind::Strokes, int(state.range(0)));
	for (auto _ : state)
		if (!zercam::bench::require(state, r.draw(), "osd_draw_group"))
			break;
	std::string count = std::to_string(state.range(0));
	zercam::bench::compare_to(state,
	                          {"BM_MemsetOwnSpans/" + count, "BM_MemsetUnionSpans/" + count});
}
BENCHMARK(BM_DrawLinesAndRects)->Arg(16)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_MemcpyBitmaps(benchmark::State &state)
{
	Rig &r = rig();
	if (!zercam::bench::require(state, r.started, "rig"))
		return;
	r.regions(Kind::Bitmaps, int(state.range(0)));
	std::vector<OSDRgnAttr> placed;
	for (int h : r.handles) {
		OSDRgnAttr a{};
		VOV_OSD_GetRgnAttr(h, &a);
		placed.push_back(a);
	}
	for (auto _ : state) {
		for (const OSDRgnAttr &a : placed)
			for (int row = 0; row < kBitmapH; row++)
				std::memcpy(r.luma() + (a.y0 + row) * kWidth + a.x0,
				            reinterpret_cast<const uint8_t *>(a.data) +
				                    row * kBitmapW,
				            kBitmapW);
		benchmark::ClobberMemory();
	}
}
BENCHMARK(BM_MemcpyBitmaps)->Arg(16)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_DrawBitmaps(benchmark::State &state)
{
	Rig &r = rig();
	if (!zercam::bench::require(state, r.started, "rig"))
		return;
	r.regions(Kind::Bitmaps, int(state.range(0)));
	for (auto _ : state)
		if (!zercam::bench::require(state, r.draw(), "osd_draw_group"))
			break;
	zercam::bench::compare_to(state, "BM_MemcpyBitmaps/" + std::to_string(state.range(0)));
}
BENCHMARK(BM_DrawBitmaps)->Arg(16)->Arg(512)->Unit(benchmark::kMicrosecond);

// The jobs the drawing makes, one layer each, built by hand.
void BM_IpuJobs(benchmark::State &state)
{
	Rig &r = rig();
	if (!zercam::bench::require(state, r.started, "rig"))
		return;
	r.regions(Kind::Layers, int(state.range(0)));
	std::vector<IpuOsdRequest> jobs;
	for (int h : r.handles) {
		OSDRgnAttr a{};
		VOV_OSD_GetRgnAttr(h, &a);
		IpuOsdRequest req{};
		req.flags = 1;
		req.width = kWidth;
		req.height = kRows;
		req.format = plat::video::kIpuFmtNv12;
		req.source = r.memory.paddr;
		bool cover = a.type == OSD_RGN_COVER;
		req.layers[0] = {plat::video::kIpuFmtBgra,
		                 200,
		                 uint32_t(a.x0),
		                 uint32_t(a.y0),
		                 kPictureSide,
		                 kPictureSide,
		                 cover ? nullptr : reinterpret_cast<const void *>(a.data),
		                 0,
		                 cover ? 0x9f9a3bb7u : 0};
		jobs.push_back(req);
	}
	for (auto _ : state)
		for (IpuOsdRequest &req : jobs)
			if (!zercam::bench::require(state, ipu_osd(&req) == 0, "ipu_osd"))
				return;
}
BENCHMARK(BM_IpuJobs)->Arg(16)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_DrawCoversAndPictures(benchmark::State &state)
{
	Rig &r = rig();
	if (!zercam::bench::require(state, r.started, "rig"))
		return;
	r.regions(Kind::Layers, int(state.range(0)));
	int64_t before = zercam::test::osd_board().ipu().run_count();
	for (auto _ : state)
		if (!zercam::bench::require(state, r.draw(), "osd_draw_group"))
			break;
	int64_t runs = zercam::test::osd_board().ipu().run_count() - before;
	zercam::bench::require(state, runs == int64_t(state.iterations()) * state.range(0), "runs");
	zercam::bench::compare_to(state, "BM_IpuJobs/" + std::to_string(state.range(0)));
}
BENCHMARK(BM_DrawCoversAndPictures)->Arg(16)->Arg(512)->Unit(benchmark::kMicrosecond);

} // namespace

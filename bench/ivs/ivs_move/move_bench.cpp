// The move detector's per-frame path (preprocess, then process) at 640x360, at level 2 (the
// client library's) and level 0, on three scenes: a quiet one (nothing moves), a clip (a
// textured background with noise and three moving boxes), a worst case of about 1600 blobs
// that change every frame, and a fine flicker (3 x 3 squares at a 6-pixel period, as rain, foliage
// or an LED panel make; about 6,300 regions a frame). Each is stated against the merge-move
// operator on one frame pair, the one fixed cost of an analysed frame, which is itself stated
// against memcpy of one plane. Each frame row counts the page faults of its timed frames
// (faults_per_frame: 0 once the detector allocates nothing per frame). The worst case's clustering
// (both passes on its rectangles) is stated against the worst case itself, so the ratio is its
// share, and against the same passes through vez::partition. BM_move_rss runs the clip for 10^5
// frames and reports the resident-set growth. Each per_element variant runs with the vector kernels
// off. Every timed frame's result is checked: at most eight rectangles inside the frame, none on
// the quiet scene.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"
#include "bench/support/image_frames.h"
#include "bench/support/usage_per_frame.h"
#include "ivs/ivs_move/move_cluster.h"
#include "ivs/ivs_move/move_detector.h"
#include "ivs/ivs_move/move_process_state.h"
#include "ivs/ivs_move/move_rect.h"
#include "vez/merge.hpp"
#include "vez/partition.hpp"
#include "vez/simd_switch.hpp"

namespace {

namespace zb = zercam::bench;

constexpr int W = 640, H = 360, kFrames = 32;

enum Scene { kQuiet, kClip, kManyBlobs, kFineFlicker };
const char *const kSceneNames[] = {"quiet", "clip", "many_blobs", "fine_flicker"};

uint8_t texture(int x, int y)
{
	return (uint8_t)(64 + ((x * 7 + y * 13 + (x * y >> 6)) & 63));
}

std::vector<std::vector<uint8_t>> frames(Scene scene)
{
	std::vector<std::vector<uint8_t>> out(kFrames, std::vector<uint8_t>((size_t)W * H));
	uint32_t noise = 12345;
	for (int f = 0; f < kFrames; f++)
		for (int y = 0; y < H; y++)
			for (int x = 0; x < W; x++) {
				uint8_t v = texture(x, y);
				if (scene == kClip) {
					noise = noise * 1664525u + 1013904223u;
					v = (uint8_t)(v + (noise >> 29));
					const int bx = 20 + f * 6, by = 40 + f * 4;
					if ((x >= bx && x < bx + 48 && y >= 60 && y < 100) ||
					    (x >= 300 && x < 330 && y >= by && y < by + 56) ||
					    (x >= 560 - f * 9 && x < 620 - f * 9 && y >= 250 &&
					     y < 310))
						v = 230;
				} else if (scene == kManyBlobs && x % 12 < 6 && y % 12 < 6 &&
				           f % 2) {
					v = 250;
				} else if (scene == kFineFlicker && x % 6 < 3 && y % 6 < 3 &&
				           f % 2) {
					v = 250;
				}
				out[f][(size_t)y * W + x] = v;
			}
	return out;
}

move_param_input_t client_block(int sense)
{
	move_param_input_t p{};
	p.sense = sense;
	p.cell_width = p.cell_height = 40;
	p.large_change = 1;
	p.area_ratio = 0.7f;
	p.hold_on = 40;
	p.hold_off = 300;
	p.width = W;
	p.height = H;
	return p;
}

bool sound(const move_param_output_t &out, Scene scene)
{
	if (out.count < 0 || out.count > MOVE_MAX_RECTS || (scene == kQuiet && out.count))
		return false;
	for (int i = 0; i < out.count; i++)
		if (out.rect[i].left < 0 || out.rect[i].right > W || out.rect[i].top < 0 ||
		    out.rect[i].bottom > H || out.rect[i].left >= out.rect[i].right)
			return false;
	return true;
}

// Preprocess and process of one frame after another, cycling through the scene.
bool step(move_t *move, const std::vector<std::vector<uint8_t>> &scene_frames, int n, Scene scene)
{
	const std::vector<uint8_t> &luma = scene_frames[n % kFrames];
	const move_image_t image = {
	        reinterpret_cast<uintptr_t>(luma.data()), W, H, 10, n, (uint32_t)luma.size()};
	move_param_output_t out{};
	return move_preprocess(move, &image) == 1 && move_process(move, &image, &out) == 0 &&
	       sound(out, scene);
}

void perFrame(benchmark::State &state, Scene scene, int sense, bool vector)
{
	const auto scene_frames = frames(scene);
	const move_param_input_t p = client_block(sense);
	ivs_move::reset_process_state();
	std::unique_ptr<move_t> move = alloc_move(&p, nullptr);
	vez::setUseSimd(vector ? 1 : 0);
	int n = 0;
	for (; n < 8; n++) // past the history's filling
		step(move.get(), scene_frames, n, scene);
	const zb::UsagePerFrame usage(RUSAGE_THREAD);
	for (auto _ : state)
		if (!zb::require(state, step(move.get(), scene_frames, n++, scene), "move frame"))
			break;
	usage.report(state, state.iterations());
	vez::setUseSimd(1);
	state.SetItemsProcessed(state.iterations());
}

void mergeMove(benchmark::State &state)
{
	zb::compare_to(state, zb::memcpyName((size_t)W * H));
	const auto clip = frames(kClip);
	const vez::Mat a(H, W, VEZ_8UC1, (void *)clip[3].data()),
	        b(H, W, VEZ_8UC1, (void *)clip[0].data());
	vez::Mat mask(H, W, VEZ_8UC1);
	for (auto _ : state) {
		vez::mergemove(a, b, mask, 20, 1, VEZ_THRESH_BINARY, 1, vez::Mat(),
		               vez::Point(-1, -1));
		benchmark::ClobberMemory();
		// The first box moved 18 px to the right: its new right edge is in the mask.
		if (!zb::require(state, mask.ptr(80)[20 + 18 + 46] == 1, "mergemove"))
			break;
	}
}

// The worst case's 1600 region rectangles (8 x 8, 4 px apart).
std::vector<vez::Rect> worstCaseRegions()
{
	std::vector<vez::Rect> r;
	for (int y = 0; y + 8 <= H; y += 12)
		for (int x = 0; x + 8 <= W; x += 12)
			r.emplace_back(x ? x - 1 : 0, y ? y - 1 : 0, 8, 8);
	return r;
}

// Both clustering passes on the worst case's regions.
void clusterWorstCase(benchmark::State &state)
{
	zb::compare_to(state, "BM_move/many_blobs/level2/vector");
	const std::vector<vez::Rect> r = worstCaseRegions();
	ivs_move::Clustering clustering;
	std::vector<vez::Rect> once, twice;
	for (auto _ : state) {
		clustering.unite(r, once);
		clustering.unite(once, twice);
		if (!zb::require(state, twice.size() == 1, "one cluster"))
			break;
	}
}

// The same passes through vez::partition, which tests every ordered pair.
void clusterByPartition(benchmark::State &state)
{
	zb::compare_to(state, "BM_move_cluster/many_blobs");
	const std::vector<vez::Rect> r = worstCaseRegions();
	for (auto _ : state) {
		std::vector<vez::Rect> m = r;
		for (int pass = 0; pass < 2; pass++) {
			std::vector<int> labels;
			std::vector<vez::Rect> next(
			        (size_t)vez::partition(m, labels, vez::EqPredicate()));
			std::vector<bool> seen(next.size());
			for (size_t i = 0; i < m.size(); i++) {
				vez::Rect &u = next[(size_t)labels[i]];
				u = seen[(size_t)labels[i]] ? ivs_move::unite(u, m[i]) : m[i];
				seen[(size_t)labels[i]] = true;
			}
			m = next;
		}
		if (!zb::require(state, m.size() == 1, "one cluster"))
			break;
	}
}

long rssKib()
{
	long pages = 0, resident = 0;
	if (FILE *f = std::fopen("/proc/self/statm", "r")) {
		if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
			resident = 0;
		std::fclose(f);
	}
	return resident * 4;
}

// 10^5 frames of the clip at level 2: the resident set before and after.
void residentSet(benchmark::State &state)
{
	zb::compare_to(state, "BM_move/clip/level2/vector");
	const auto clip = frames(kClip);
	const move_param_input_t p = client_block(2);
	ivs_move::reset_process_state();
	std::unique_ptr<move_t> move = alloc_move(&p, nullptr);
	for (int n = 0; n < 1000; n++)
		step(move.get(), clip, n, kClip);
	const long before = rssKib();
	int n = 1000;
	for (auto _ : state)
		if (!zb::require(state, step(move.get(), clip, n++, kClip), "move frame"))
			break;
	state.counters["rss_growth_kib"] = (double)(rssKib() - before);
}

const bool registered = [] {
	zb::registerMemcpy((size_t)W * H);
	benchmark::RegisterBenchmark("BM_mergemove_op1/640x360", mergeMove);
	for (Scene scene : {kQuiet, kClip, kManyBlobs, kFineFlicker})
		for (int sense : {2, 0})
			for (bool vector : {true, false}) {
				const std::string name = std::string("BM_move/") +
				                         kSceneNames[scene] + "/level" +
				                         std::to_string(sense) +
				                         (vector ? "/vector" : "/per_element");
				benchmark::RegisterBenchmark(
				        name.c_str(), [=](benchmark::State &state) {
					        zb::compare_to(
					                state,
					                vector ? "BM_mergemove_op1/640x360"
					                       : name.substr(0, name.rfind('/')) +
					                                 "/vector");
					        perFrame(state, scene, sense, vector);
				        });
			}
	benchmark::RegisterBenchmark("BM_move_cluster/many_blobs", clusterWorstCase);
	benchmark::RegisterBenchmark("BM_move_cluster_partition/many_blobs", clusterByPartition);
	benchmark::RegisterBenchmark("BM_move_rss/clip/level2", residentSet)
	        ->Iterations(100000)
	        ->Repetitions(1);
	return true;
}();

} // namespace

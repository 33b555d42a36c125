// The per-frame analysis on frames made for each case: which frames are compared, the mask
// threshold, alternation, which regions become detections, clustering, the output stage and the
// large-change latch. Off the image border a difference region of w x h becomes a mask region of
// (w + 2) x (h + 2) (3x3 erosion, then 5x5 dilation, or the reverse).
#include <gtest/gtest.h>

#include <vector>

#include "ivs/ivs_move/move_process_state.h"
#include "tests/ivs/ivs_move/move_scene.h"

namespace {

using vez::Rect;
using zercam::test::client_block;
using zercam::test::Detector;
using zercam::test::level_block;
using zercam::test::Luma;

constexpr int W = 320, H = 192;

std::vector<Rect> track_rects(IVSMove &ivs)
{
	std::vector<Rect> r;
	for (const auto &track : ivs.tracks().tracks())
		r.push_back(track.back().rect);
	return r;
}

class MoveHistory : public testing::Test {
protected:
	MoveHistory() { ivs_move::reset_process_state(); }
};

// The newest frame is compared with the one history_len - 1 frames older: a box shown in frame b
// alone first makes a track in frame b + 3 (b + 1 and b at level 3, which compares neighbours).
TEST_F(MoveHistory, ComparesWithTheFrameHistoryLenMinusOneOlder)
{
	const struct {
		int sense, box_frame, first_track;
	} cases[] = {{1, 0, 3}, {1, 2, 5}, {0, 1, 4}, {4, 1, 4}, {3, 0, 1}, {3, 2, 2}};
	for (const auto &c : cases) {
		Detector d(level_block(c.sense, W, H));
		EXPECT_EQ(d.ivs().history_len(), c.sense == 3 ? 2 : 4);
		EXPECT_EQ(d.ivs().diff_thresh(), c.sense == 3 ? 26 : 20);
		int first = -1;
		for (int i = 0; i < 7 && first < 0; i++) {
			Luma frame(W, H);
			if (i == c.box_frame)
				frame.box(Rect(100, 60, 30, 30), 200);
			const move_param_output_t out = d.step(frame);
			EXPECT_EQ(out.count, 0);
			if (!d.ivs().tracks().tracks().empty()) {
				first = i;
				EXPECT_EQ(track_rects(d.ivs()), std::vector{Rect(99, 59, 32, 32)});
			}
		}
		EXPECT_EQ(first, c.first_track) << "sense " << c.sense << " box " << c.box_frame;
	}
}

// A patch whose luma alternates by 23 differs from the frame three back by 23 (over 20) and from
// the previous one by 23 (not over level 3's 26).
TEST_F(MoveHistory, PatchAlternatingBy23)
{
	for (int sense : {0, 1, 2, 3, 4}) {
		Detector d(level_block(sense, W, H));
		int reported = 0;
		for (int i = 0; i < 30; i++) {
			Luma frame(W, H);
			frame.box(Rect(100, 60, 30, 30), i % 2 ? 123 : 100);
			reported += d.step(frame).count > 0;
		}
		EXPECT_EQ(reported > 0, sense != 3) << "sense " << sense;
	}
}

// With alternation the first analysed frame reports only (no mask is made); the next detects.
TEST_F(MoveHistory, AlternationStartsWithAReportFrame)
{
	move_param_input_t p = level_block(1, W, H);
	p.alternate = 7;
	Detector d(p);
	const bool box_in[] = {true, true, false, false, false, false};
	const size_t tracks_after[] = {0, 0, 0, 0, 1, 1};
	for (int i = 0; i < 6; i++) {
		Luma frame(W, H);
		if (box_in[i])
			frame.box(Rect(100, 60, 30, 30), 200);
		d.step(frame);
		EXPECT_EQ(d.ivs().tracks().tracks().size(), tracks_after[i]) << "frame " << i;
	}
}

// Regions of the first analysed frame (the boxes against a plain frame) and the tracks they
// make, at every level with plain tracks. Levels 3 and 4 close the mask (5x5 dilation first), so
// the cases keep regions at least 6 px apart before the morphology.
TEST_F(MoveHistory, RegionsBecomeDetections)
{
	const Rect a(100, 60, 30, 30); // mask (99, 59, 32, 32)
	// clang-format off
	const struct {
		const char *name;
		std::vector<Rect> diffs;
		std::vector<Rect> tracks;
	} cases[] = {
	        {"a 7 px wide region is dropped", {a, Rect(136, 70, 5, 20)}, {Rect(99, 59, 32, 32)}},
	        {"an 8 px wide region is kept and joins", {a, Rect(136, 70, 6, 20)}, {Rect(99, 59, 44, 32)}},
	        {"a 15 px wide cluster starts nothing", {Rect(100, 60, 13, 30)}, {}},
	        {"a 16 px wide cluster starts a track", {Rect(100, 60, 14, 30)}, {Rect(99, 59, 16, 32)}},
	        {"a 15 px high cluster starts nothing", {Rect(100, 60, 30, 13)}, {}},
	        {"7 px apart: joined", {a, Rect(139, 60, 30, 30)}, {Rect(99, 59, 71, 32)}},
	        {"8 px apart: separate", {a, Rect(140, 60, 30, 30)}, {Rect(99, 59, 32, 32), Rect(139, 59, 32, 32)}},
	        {"7 px apart below: joined", {a, Rect(100, 99, 30, 30)}, {Rect(99, 59, 32, 71)}},
	        {"joined in the second pass", {a, Rect(139, 81, 30, 30), Rect(61, 106, 30, 30)}, {Rect(60, 59, 110, 78)}},
	};
	// clang-format on
	for (int sense : {0, 1, 3, 4})
		for (const auto &c : cases) {
			Detector d(level_block(sense, W, H));
			const int frames = d.ivs().history_len();
			for (int i = 0; i < frames; i++) {
				Luma frame(W, H);
				if (i == (sense == 3 ? 1 : 0))
					for (const Rect &r : c.diffs)
						frame.box(r, 200);
				d.step(frame);
			}
			EXPECT_EQ(track_rects(d.ivs()), c.tracks) << c.name << ", sense " << sense;
		}
}

} // namespace

// The detector's frames in steady state touch no new page: every plane it uses is made with it,
// and a page fault per frame is a page the kernel clears, dearer still on the camera.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <vector>

#include "ivs/ivs_move/move_process_state.h"
#include "tests/ivs/ivs_move/move_scene.h"

namespace {

using vez::Rect;
using zercam::test::client_block;
using zercam::test::Detector;
using zercam::test::level_block;
using zercam::test::Luma;

constexpr int W = 640, H = 360, kCycle = 16;

long minor_faults()
{
	rusage usage{};
	getrusage(RUSAGE_THREAD, &usage);
	return usage.ru_minflt;
}

// Frame N of a cycle: two boxes going back and forth, or 3 x 3 squares at a 6-pixel period
// switching on and off, a fine flicker of thousands of regions.
Luma frame_of(int n, bool flicker)
{
	Luma f(W, H);
	const int t = n % kCycle < kCycle / 2 ? n % kCycle : kCycle - n % kCycle;
	if (!flicker) {
		f.box(Rect(40 + 12 * t, 60, 48, 40), 220).box(Rect(400, 40 + 9 * t, 30, 56), 20);
		return f;
	}
	if (n % 2)
		for (int y = 0; y + 3 <= H; y += 6)
			for (int x = 0; x + 3 <= W; x += 6)
				f.box(Rect(x, y, 3, 3), 250);
	return f;
}

TEST(MoveSteadyState, FramesTouchNoNewPage)
{
	const struct {
		const char *name;
		move_param_input_t block;
		bool flicker;
	} cases[] = {
	        {"level 2, moving boxes", client_block(W, H), false},
	        {"level 0, moving boxes", level_block(0, W, H), false},
	        {"level 1, moving boxes", level_block(1, W, H), false},
	        {"level 2, fine flicker", client_block(W, H), true},
	};
	for (const auto &c : cases) {
		std::vector<Luma> frames;
		for (int n = 0; n < kCycle; n++)
			frames.push_back(frame_of(n, c.flicker));
		ivs_move::reset_process_state();
		Detector d(c.block);
		int reported = 0;
		// Two cycles fill the history and bring every buffer of the analysis to its size.
		for (int n = 0; n < 2 * kCycle; n++)
			d.step(frames[n % kCycle]);
		const long before = minor_faults();
		const int measured = 2 * kCycle;
		for (int n = 0; n < measured; n++)
			reported += d.step(frames[n % kCycle]).count > 0;
		// A frame's own buffers would fault in every frame (a 640x360 plane is 57 pages);
		// an emulator running the test faults now and then in its own memory, which the
		// process's count includes.
		EXPECT_LT(minor_faults() - before, measured) << c.name;
		EXPECT_GT(reported, 0) << c.name << ": the frames are analysed";
	}
}

} // namespace

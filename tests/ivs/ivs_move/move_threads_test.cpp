// Two detectors on two threads share only the process-wide alternation and latch, which are
// locked: without alternation and with no large change, each gives the results it gives alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "ivs/ivs_move/move_process_state.h"
#include "tests/ivs/ivs_move/move_scene.h"

namespace {

using zercam::test::Detector;
using zercam::test::Luma;

std::vector<std::vector<vez::Rect>> run_scene(int sense)
{
	move_param_input_t p = zercam::test::client_block(320, 96);
	p.sense = sense;
	Detector d(p);
	std::vector<std::vector<vez::Rect>> results;
	for (int i = 0; i < 60; i++) {
		Luma frame(320, 96);
		frame.box(vez::Rect(10 + (i * 8) % 260, 20, 30, 30), 220);
		results.push_back(zercam::test::rects_of(d.step(frame)));
	}
	return results;
}

TEST(MoveThreads, TwoDetectorsOnTwoThreads)
{
	ivs_move::reset_process_state();
	const auto alone2 = run_scene(2), alone0 = run_scene(0);
	for (const auto *alone : {&alone2, &alone0})
		EXPECT_TRUE(std::any_of(alone->begin(), alone->end(),
		                        [](const auto &rects) { return !rects.empty(); }));
	std::vector<std::vector<vez::Rect>> got2, got0;
	std::thread a([&] { got2 = run_scene(2); });
	std::thread b([&] { got0 = run_scene(0); });
	a.join();
	b.join();
	EXPECT_EQ(got2, alone2);
	EXPECT_EQ(got0, alone0);
}

} // namespace

// The large-change latch: its own step rule, the limit at the client library's block, and a flash
// through the whole detector.
#include <gtest/gtest.h>

#include <vector>

#include "ivs/ivs_move/move_process_state.h"
#include "tests/ivs/ivs_move/move_scene.h"

namespace {

using vez::Rect;
using zercam::test::client_block;
using zercam::test::Detector;
using zercam::test::Luma;

class MoveLatch : public testing::Test {
protected:
	MoveLatch() { ivs_move::reset_process_state(); }
	void flash(int sense);
};

// on_count 2, off_count 3: a change latches for three calls, then none can for four.
TEST_F(MoveLatch, HoldLatchSteps)
{
	const int inputs[] = {0, 1, 0, 0, 1, 1, 1, 1, 1, 0, 1, 1};
	const int latched[] = {0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0};
	for (size_t i = 0; i < std::size(inputs); i++)
		EXPECT_EQ(hold_latch(inputs[i], 2, 3), latched[i]) << "call " << i;
}

// (0.6 + 0.7 x 0.39999998) x 640 x 360 in single precision is 202752: a mask of that many pixels
// is not "greater", one more is. Frame 3 holds a band over rows 0..314 (a 640 x 316 mask: the
// top edge is not eroded) and a blob of 512 or 513 mask pixels.
TEST_F(MoveLatch, LimitAtTheClientBlock)
{
	const struct {
		Rect blob; // its mask is 2 px larger each way
		bool latched;
	} cases[] = {{Rect(101, 331, 30, 14), false}, {Rect(101, 331, 25, 17), true}};
	for (const auto &c : cases) {
		ivs_move::reset_process_state();
		move_param_input_t p = client_block();
		p.sense = 1;
		Detector d(p);
		for (int i = 0; i < 4; i++) {
			Luma frame(640, 360);
			if (i == 3)
				frame.box(Rect(0, 0, 640, 315), 200).box(c.blob, 200);
			d.step(frame);
		}
		EXPECT_EQ(d.ivs().tracks().tracks().empty(), c.latched);
	}
}

// A flash on a 64x64 detector with hold_on 3 and hold_off 5. A large frame adds no detection,
// so the latch shows in the tracks: a latched call clears them, any other call keeps them. Calls
// 0..3 and 6..10 differ from the frame three back everywhere; calls 4 and 5 only in a box, which
// makes a track. Call 0 latches for it and the next three; calls 4..9 cannot latch; call 10 does.
// Level 2 empties its track objects and objects likewise.
TEST_F(MoveLatch, FlashClearsTracksAndHolds)
{
	for (int sense : {1, 2})
		flash(sense);
}

void MoveLatch::flash(int sense)
{
	ivs_move::reset_process_state();
	move_param_input_t p = client_block(64, 64);
	p.sense = sense;
	p.hold_on = 3;
	p.hold_off = 5;
	Detector d(p);
	auto no_tracks = [&] {
		return sense == 2 ? d.ivs().objects().track_objects().empty() &&
		                            d.ivs().objects().objects().empty()
		                  : d.ivs().tracks().tracks().empty();
	};
	const Rect box(20, 20, 24, 24);
	for (int i = 0; i < 5; i++) {
		Luma frame(64, 64);
		if (i > 0)
			frame.box(box, 200);
		d.step(frame);
	}
	ASSERT_FALSE(no_tracks());
	const struct {
		uint8_t luma;
		bool box;
		bool latched;
	} calls[] = {{0, false, true},    {64, false, true},   {160, false, true},
	             {224, false, true},  {64, true, false},   {160, true, false},
	             {0, false, false},   {160, false, false}, {0, false, false},
	             {160, false, false}, {0, false, true}};
	for (size_t k = 0; k < std::size(calls); k++) {
		Luma frame(64, 64, calls[k].luma);
		if (calls[k].box)
			frame.box(box, 200);
		const move_param_output_t out = d.step(frame);
		EXPECT_EQ(no_tracks(), calls[k].latched)
		        << "sense " << sense << " flash call " << k;
		if (calls[k].latched) {
			EXPECT_EQ(out.count, 0);
		}
	}
}

} // namespace

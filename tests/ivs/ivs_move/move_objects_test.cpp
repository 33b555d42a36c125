// The level-2 tracker on scripted detections: when objects appear, what they report, how loose
// track objects age, how long objects live, re-targeting, and the count of followers kept by
// every track object over a long random script.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ivs/ivs_move/move_objects.h"

namespace {

using ivs_move::ObjectTracker;
using vez::Rect;

using Frames = std::vector<std::vector<Rect>>;

// Runs detection frames; gives what each reported.
Frames run(ObjectTracker &t, const Frames &detections)
{
	Frames reports;
	for (const auto &d : detections)
		reports.push_back(t.detection_frame(d));
	return reports;
}

// A 40x40 box moving step px a frame from x = 10, for n frames.
Frames mover(int n, int step, int y = 50)
{
	Frames f;
	for (int i = 0; i < n; i++)
		f.push_back({Rect(10 + i * step, y, 40, 40)});
	return f;
}

// 1 px a frame (over 40 % overlap): one track object, first reported once it holds 11 records,
// with the union of its last three.
TEST(ObjectTracker, SteadyMoverIsReportedFromItsEleventhRecord)
{
	ObjectTracker t;
	const Frames reports = run(t, mover(14, 1));
	for (int i = 0; i < 10; i++)
		EXPECT_TRUE(reports[i].empty()) << i;
	for (int i = 10; i < 14; i++)
		EXPECT_EQ(reports[i], std::vector{Rect(10 + i - 2, 50, 42, 40)}) << i;
	ASSERT_EQ(t.track_objects().size(), 1u);
	EXPECT_EQ(t.track_objects()[0]->loose, 0);
	EXPECT_EQ(t.objects().size(), 1u);
	EXPECT_EQ(t.track_objects()[0]->output, 1);
	// A report frame reports again without ageing anything.
	EXPECT_EQ(t.report_frame(), reports.back());
}

// 20 px a frame (a third of the union): the track object turns loose, is a candidate whenever it
// is joined and gets an object at its fourth record, which reports the last record.
TEST(ObjectTracker, LooseTrackIsReportedFromItsFourthRecord)
{
	ObjectTracker t;
	const Frames reports = run(t, mover(6, 20));
	for (int i = 0; i < 3; i++)
		EXPECT_TRUE(reports[i].empty()) << i;
	for (int i = 3; i < 6; i++)
		EXPECT_EQ(reports[i], std::vector{Rect(10 + i * 20, 50, 40, 40)}) << i;
	EXPECT_EQ(t.track_objects()[0]->loose, 1);
	// 40 px a frame: no overlap, a new track object each frame.
	ObjectTracker apart;
	run(apart, mover(3, 40));
	EXPECT_EQ(apart.track_objects().size(), 3u);
}

// Unjoined for 21 detection frames, a loose track object is firm again; its records, aged all
// along, then go at 20 and it goes with them.
TEST(ObjectTracker, LooseTrackFirmsUpAndAgesOut)
{
	ObjectTracker t;
	run(t, mover(2, 20));
	const ivs_move::track_obj_t &obj = *t.track_objects()[0];
	ASSERT_EQ(obj.loose, 1);
	run(t, Frames(20));
	EXPECT_EQ(obj.loose, 1);
	EXPECT_EQ(obj.records.size(), 2u);
	run(t, Frames(1));
	EXPECT_EQ(obj.loose, 0);
	run(t, Frames(1));
	EXPECT_TRUE(t.track_objects().empty());
}

// An object outlives its track object's silence for 50 analysed frames, report frames
// included.
TEST(ObjectTracker, ObjectLivesFiftySilentFrames)
{
	ObjectTracker t;
	run(t, mover(11, 1));
	ASSERT_EQ(t.objects().size(), 1u);
	for (int i = 0; i < 49; i++)
		if (i % 2)
			t.report_frame();
		else
			t.detection_frame({});
	EXPECT_EQ(t.objects().size(), 1u);
	EXPECT_EQ(t.objects()[0].life_left, 1);
	t.detection_frame({});
	EXPECT_TRUE(t.objects().empty());
	t.detection_frame({});
	EXPECT_TRUE(t.track_objects().empty()) << "no follower keeps it";
}

// After its track object has lost its records and ten frames have passed without a report, an
// object follows a candidate covering at least half of its last rectangle, and reports it.
TEST(ObjectTracker, ObjectMovesToACandidateInItsPlace)
{
	const struct {
		int x;
		bool moves;
	} cases[] = {{20, true}, {40, false}};
	for (const auto &c : cases) {
		ObjectTracker t;
		const Frames reports = run(t, mover(11, 1));
		const Rect last = reports.back()[0]; // (18, 50, 42, 40)
		run(t, Frames(20));
		const ivs_move::track_obj_t *first = t.track_objects()[0].get();
		ASSERT_TRUE(first->records.empty());
		ASSERT_EQ(first->output, 1);
		// The new region turns loose at its second detection, which makes it a candidate.
		t.detection_frame({Rect(c.x - 20, 50, 40, 40)});
		const std::vector<Rect> got = t.detection_frame({Rect(c.x, 50, 40, 40)});
		ASSERT_EQ(t.objects().size(), 1u);
		EXPECT_EQ(t.objects()[0].ob_op0 != first, c.moves) << c.x;
		EXPECT_EQ(got.empty(), !c.moves);
		if (c.moves) {
			EXPECT_EQ(got, std::vector{Rect(c.x, 50, 40, 40)});
			EXPECT_EQ(first->output, 0);
			EXPECT_EQ(t.objects()[0].ob_op0->output, 1);
			EXPECT_EQ(t.objects()[0].rect, got[0]);
		} else {
			EXPECT_EQ(t.objects()[0].rect, last);
		}
	}
}

// Every track object's output equals the number of objects that follow it, and every object
// follows a track object in the list, on a random script of movers, noise, report frames and
// clears.
TEST(ObjectTracker, FollowerCountsHoldOnARandomScript)
{
	std::mt19937 rng(2026);
	struct Mover {
		int x, y, w, h, dx, dy;
	};
	std::vector<Mover> movers;
	ObjectTracker t;
	size_t reported = 0;
	for (int frame = 0; frame < 100000; frame++) {
		if (movers.size() < 4 && rng() % 20 == 0)
			movers.push_back({(int)(rng() % 280), (int)(rng() % 150),
			                  16 + (int)(rng() % 40), 16 + (int)(rng() % 40),
			                  (int)(rng() % 41) - 20, (int)(rng() % 21) - 10});
		if (!movers.empty() && rng() % 60 == 0)
			movers.erase(movers.begin() + rng() % movers.size());
		std::vector<Rect> d;
		for (Mover &m : movers) {
			m.x = std::clamp(m.x + m.dx, 0, 320 - m.w);
			m.y = std::clamp(m.y + m.dy, 0, 192 - m.h);
			if (rng() % 5)
				d.emplace_back(m.x, m.y, m.w, m.h);
		}
		if (rng() % 4 == 0)
			d.emplace_back(rng() % 300, rng() % 170, 16 + rng() % 20, 16 + rng() % 20);
		const std::vector<Rect> r =
		        rng() % 3 == 0 ? t.report_frame() : t.detection_frame(d);
		reported += r.size();
		ASSERT_LE(r.size(), t.objects().size());
		if (rng() % 5000 == 0)
			t.clear();
		for (const auto &obj : t.track_objects()) {
			const auto followers = std::count_if(t.objects().begin(), t.objects().end(),
			                                     [&](const ivs_move::move_obj_t &o) {
				                                     return o.ob_op0 == obj.get();
			                                     });
			ASSERT_EQ(obj->output, followers) << "frame " << frame;
		}
		for (const ivs_move::move_obj_t &o : t.objects())
			ASSERT_TRUE(std::any_of(
			        t.track_objects().begin(), t.track_objects().end(),
			        [&](const auto &obj) { return obj.get() == o.ob_op0; }));
	}
	EXPECT_GT(reported, 1000u) << "the script exercised reports";
}

} // namespace

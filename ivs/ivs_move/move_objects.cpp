// Track objects and objects of sensitivity level 2. Ratios are integer tests: 10 x inter against
// 4 x union is "at least 40 %".
#include "ivs/ivs_move/move_objects.h"

#include <algorithm>

#include "ivs/ivs_move/move_rect.h"

namespace ivs_move {

namespace {

constexpr int32_t kAgeLimit = 20;
constexpr size_t kMinTrack = 10;
constexpr int32_t kLife = 50;
// A loose track object left unjoined this long ages like a firm one again.
constexpr int32_t kLooseFrames = 21;
// An object may follow another track object only once its own holds fewer records than this
// and it has not reported for ten frames.
constexpr size_t kRetargetBelow = 4;
constexpr int32_t kSilentFrames = 9;
constexpr size_t kAdoptFrom = 4;

bool joined_this_frame(const track_obj_t &t)
{
	return !t.records.empty() && t.records.back().age == 0;
}

} // namespace

void ObjectTracker::clear()
{
	objects_.clear();
	tracks_.clear();
}

std::vector<vez::Rect> ObjectTracker::detection_frame(const std::vector<vez::Rect> &detections)
{
	age();
	for (const vez::Rect &d : detections)
		associate(d);
	const std::vector<Candidate> k = candidates();
	retarget(k);
	adopt(k);
	return report();
}

void ObjectTracker::age()
{
	for (auto &t : tracks_) {
		if (!t->loose) {
			for (track_rec_t &rec : t->records)
				rec.age++;
			std::erase_if(t->records,
			              [](const track_rec_t &rec) { return rec.age >= kAgeLimit; });
			continue;
		}
		if (t->records.size() > kMinTrack)
			t->records.erase(t->records.begin(), t->records.end() - kMinTrack);
		else
			t->unmatched++;
		for (track_rec_t &rec : t->records)
			rec.age++;
		if (t->unmatched >= kLooseFrames)
			t->loose = 0;
	}
	std::erase_if(tracks_, [](const auto &t) { return t->records.empty() && t->output <= 0; });
}

// A detection joins the first track object not joined yet in this frame whose last record covers
// enough of their union: 40 % keeps a firm one firm, 20 % makes it loose, and a loose one needs
// 20 %.
void ObjectTracker::associate(const vez::Rect &d)
{
	for (auto &t : tracks_) {
		if (t->records.empty() || joined_this_frame(*t))
			continue;
		const vez::Rect &q = t->records.back().rect;
		const int64_t inter = intersection_area(d, q), u = area(unite(d, q));
		const bool firm = !t->loose && 10 * inter >= 4 * u;
		if (!firm && 10 * inter < 2 * u)
			continue;
		if (!firm) {
			if (t->loose)
				t->unmatched = 0;
			t->loose = 1;
		}
		t->records.push_back({0, d});
		return;
	}
	auto fresh = std::make_unique<track_obj_t>();
	fresh->records.push_back({0, d});
	tracks_.push_back(std::move(fresh));
}

std::vector<ObjectTracker::Candidate> ObjectTracker::candidates() const
{
	std::vector<Candidate> k;
	for (size_t i = 0; i < tracks_.size(); i++) {
		const track_obj_t &t = *tracks_[i];
		if (t.output >= 1)
			continue;
		if (!t.loose && t.records.size() > kMinTrack) {
			vez::Rect r = t.records.back().rect;
			for (size_t p = 2; p <= 9; p++)
				r = unite(r, t.records[p].rect);
			k.push_back({i, r});
		} else if (t.loose && joined_this_frame(t)) {
			k.push_back({i, t.records.back().rect});
		}
	}
	return k;
}

void ObjectTracker::retarget(const std::vector<Candidate> &k)
{
	if (k.empty())
		return;
	for (move_obj_t &o : objects_) {
		if (o.ob_op0->records.size() >= kRetargetBelow ||
		    o.life_left >= o.life - kSilentFrames)
			continue;
		auto to = std::find_if(k.begin(), k.end(), [&](const Candidate &c) {
			return 2 * intersection_area(o.rect, c.rect) >= area(o.rect);
		});
		if (to == k.end())
			continue;
		o.ob_op0->output--;
		o.ob_op0 = tracks_[to->index].get();
		o.ob_op0->output++;
	}
}

void ObjectTracker::adopt(const std::vector<Candidate> &k)
{
	for (const Candidate &c : k) {
		track_obj_t *t = tracks_[c.index].get();
		if (t->output > 0 || t->records.size() < kAdoptFrom)
			continue;
		objects_.push_back({kLife, t, kLife, vez::Rect(0, 0, 0, 0)});
		t->output++;
	}
}

std::vector<vez::Rect> ObjectTracker::report()
{
	std::vector<vez::Rect> out;
	std::erase_if(objects_, [&](move_obj_t &o) {
		track_obj_t &t = *o.ob_op0;
		const size_t n = t.records.size();
		bool reports = false;
		vez::Rect r;
		if (n > 0 && joined_this_frame(t)) {
			if (!t.loose && n > kMinTrack) {
				r = unite(unite(t.records[n - 3].rect, t.records[n - 2].rect),
				          t.records[n - 1].rect);
				reports = true;
			} else if (t.loose) {
				r = t.records.back().rect;
				reports = true;
			}
		}
		if (reports) {
			out.push_back(r);
			o.rect = r;
			o.life_left = o.life;
			return false;
		}
		if (--o.life_left > 0)
			return false;
		t.output--;
		return true;
	});
	return out;
}

} // namespace ivs_move

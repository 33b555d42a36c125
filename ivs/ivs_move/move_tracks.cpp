// Ageing, association and candidates of the plain tracks.
#include "ivs/ivs_move/move_tracks.h"

#include <algorithm>

#include "ivs/ivs_move/move_rect.h"

namespace ivs_move {

std::vector<vez::Rect> MoveTracks::detection_frame(const std::vector<vez::Rect> &detections)
{
	age();
	for (const vez::Rect &d : detections)
		associate(d);
	return candidates();
}

void MoveTracks::age()
{
	for (auto &track : tracks_) {
		for (track_rec_t &rec : track)
			rec.age++;
		std::erase_if(track,
		              [&](const track_rec_t &rec) { return rec.age >= limits_.age_limit; });
	}
	std::erase_if(tracks_, [](const auto &track) { return track.empty(); });
}

// A detection grows a record of this frame that covers at least a third of their union, or
// continues a track whose older record covers at least half of it; it may join several tracks.
void MoveTracks::associate(const vez::Rect &d)
{
	bool matched = false;
	for (auto &track : tracks_) {
		for (track_rec_t &q : track) {
			const int64_t inter = intersection_area(d, q.rect);
			const vez::Rect u = unite(d, q.rect);
			if (q.age == 0) {
				if (area(u) <= 3 * inter) {
					q.rect = u;
					matched = true;
					break;
				}
			} else if (area(u) <= 2 * inter) {
				track.push_back({0, d});
				matched = true;
				break;
			}
		}
	}
	if (!matched)
		tracks_.push_back({{0, d}});
}

std::vector<vez::Rect> MoveTracks::candidates() const
{
	std::vector<vez::Rect> out;
	for (const auto &track : tracks_) {
		if ((int64_t)track.size() <= limits_.min_track)
			continue;
		const vez::Rect &r = track.back().rect;
		if (r.width >= limits_.min_width && r.height >= limits_.min_height)
			out.push_back(r);
	}
	return out;
}

} // namespace ivs_move

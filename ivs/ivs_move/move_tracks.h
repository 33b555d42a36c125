// The tracks of sensitivity levels 0, 1, 3 and 4: each a list of observations of one region,
// oldest first. A region is reported once its track holds enough observations.
#pragma once

#include <cstdint>
#include <vector>

#include "vez/types.hpp"

namespace ivs_move {

struct track_rec_t {
	int32_t age; // detection frames since it was made
	vez::Rect rect;
};

struct TrackLimits {
	int age_limit;             // a record is dropped at this age
	int min_track;             // a track is reported when it holds more records than this
	int min_width, min_height; // of a reported rectangle
};

class MoveTracks {
public:
	explicit MoveTracks(const TrackLimits &limits) : limits_(limits) {}

	// A detection frame with the new detections: ages the records, joins the detections to
	// the tracks, and gives the candidates.
	std::vector<vez::Rect> detection_frame(const std::vector<vez::Rect> &detections);
	// The last record of every track long enough, with a large enough rectangle.
	std::vector<vez::Rect> candidates() const;
	void clear() { tracks_.clear(); }
	const std::vector<std::vector<track_rec_t>> &tracks() const { return tracks_; }

private:
	void age();
	void associate(const vez::Rect &d);

	TrackLimits limits_;
	std::vector<std::vector<track_rec_t>> tracks_;
};

} // namespace ivs_move

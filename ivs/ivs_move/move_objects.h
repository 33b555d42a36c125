// The two-tier tracker of sensitivity level 2. Track objects collect the detections of one region
// frame by frame; objects adopt a track object seen often enough, report its rectangle while it
// moves, outlive short pauses and may move over to another track object in the same place.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ivs/ivs_move/move_tracks.h"
#include "vez/types.hpp"

namespace ivs_move {

struct track_obj_t {
	std::vector<track_rec_t> records; // oldest first
	uint8_t loose = 0;     // joined with only a moderate overlap: ages and reports differently
	int32_t unmatched = 0; // while loose: detection frames without a join
	int32_t output = 0;    // objects that follow it; it is kept while any does
};

struct move_obj_t {
	int32_t life;
	track_obj_t *ob_op0; // the track object it follows, never null
	int32_t life_left;   // analysed frames left without a report
	vez::Rect rect;      // what it last reported
};

class ObjectTracker {
public:
	// A detection frame with the new detections; gives the objects' reports.
	std::vector<vez::Rect> detection_frame(const std::vector<vez::Rect> &detections);
	// A report-only frame: the objects report, nothing else changes.
	std::vector<vez::Rect> report_frame() { return report(); }
	void clear();

	const std::vector<std::unique_ptr<track_obj_t>> &track_objects() const { return tracks_; }
	const std::vector<move_obj_t> &objects() const { return objects_; }

private:
	struct Candidate {
		size_t index; // into tracks_, which does not change while candidates live
		vez::Rect rect;
	};

	void age();
	void associate(const vez::Rect &d);
	std::vector<Candidate> candidates() const;
	void retarget(const std::vector<Candidate> &k);
	void adopt(const std::vector<Candidate> &k);
	std::vector<vez::Rect> report();

	std::vector<std::unique_ptr<track_obj_t>> tracks_;
	std::vector<move_obj_t> objects_;
};

} // namespace ivs_move

// The move detector: a short history of luma frames, the motion mask of the newest against an
// older one, its regions as rectangles, and the tracks that turn regions seen often enough into
// reported rectangles.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "ivs/ivs_move/move_objects.h"
#include "ivs/ivs_move/move_output.h"
#include "ivs/ivs_move/move_tracks.h"
#include "vez/vez_mat.hpp"
#include "vov_ivs_move.h"

struct move_t;

class IVSMove {
public:
	// param has passed move_param_check.
	explicit IVSMove(const move_param_input_t &param);

	// Analyses frame into out, whose flag, count and cellNum are 0. The first and last
	// arguments are not used.
	void update_mhi(move_t *move, move_param_output_t *out, uint8_t *unused);

	// The luma plane of the frame last given to the preprocess step.
	vez::Mat frame;

	int history_len() const { return history_len_; }
	int diff_thresh() const { return diff_thresh_; }
	const ivs_move::MoveTracks &tracks() const { return tracks_; }
	const ivs_move::ObjectTracker &objects() const { return objects_; }

private:
	void analyse(move_param_output_t *out);
	std::vector<vez::Rect> regions();
	// The detections of this frame, or nothing with large set when most of the frame changed.
	std::vector<vez::Rect> detections(const std::vector<vez::Rect> &clustered, bool &large);

	vez::Mat mask_;
	int width_, height_;
	int min_height_, min_width_;
	float area_limit_;
	int hold_on_, hold_off_;
	uint8_t large_change_;
	std::deque<vez::Mat> history_;
	int history_len_;
	int sense_;
	int diff_thresh_;
	uint8_t alternate_;
	int alternate_len_ = 1;
	ivs_move::CellGrid grid_;
	ivs_move::MoveTracks tracks_;
	ivs_move::ObjectTracker objects_;
	std::vector<std::vector<VezPoint>> contours_;
};

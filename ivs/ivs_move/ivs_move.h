// The move detector: a short history of luma frames, the motion mask of the newest against an
// older one, its regions as rectangles, and the tracks that turn regions seen often enough into
// reported rectangles.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ivs/ivs_move/move_cluster.h"
#include "ivs/ivs_move/move_objects.h"
#include "ivs/ivs_move/move_output.h"
#include "ivs/ivs_move/move_tracks.h"
#include "vez/vez_mat.hpp"
#include "vov_ivs_move.h"

struct move_t;

class IVSMove {
	// The planes of the mask and of the history ring, one block of the image library's.
	struct FreePlanes {
		void operator()(uint8_t *block) const;
	};
	using Planes = std::unique_ptr<uint8_t, FreePlanes>;

public:
	// A detector for param (which has passed move_param_check) with every plane it will use, or
	// nullptr when memory for it is short: the frames to come then allocate no plane, and the
	// lists of an analysis only while they grow to the busiest frame's.
	static std::unique_ptr<IVSMove> create(const move_param_input_t &param) noexcept;
	IVSMove(const move_param_input_t &param, Planes planes);

	// Copies the luma plane (the configured size, rows of width bytes) into the history slot of
	// the next analysis.
	void take_frame(const uint8_t *luma);

	// Analyses the frame last taken into out, whose flag, count and cellNum are 0. The first
	// and last arguments are not used.
	void update_mhi(move_t *move, move_param_output_t *out, uint8_t *unused);

	int history_len() const { return history_len_; }
	int diff_thresh() const { return diff_thresh_; }
	const ivs_move::MoveTracks &tracks() const { return tracks_; }
	const ivs_move::ObjectTracker &objects() const { return objects_; }

private:
	void analyse(move_param_output_t *out);
	void find_regions();
	// The detections of this frame from clustered_, or none with large set when most of the
	// frame changed.
	void find_detections(bool &large);

	int width_, height_;
	int min_height_, min_width_;
	float area_limit_;
	int hold_on_, hold_off_;
	uint8_t large_change_;
	int history_len_;
	Planes planes_;
	vez::Mat mask_;
	// history_len_ frames, the newest at newest_ and the oldest next to it: between calls it
	// holds the last history_len_ - 1 frames and the slot that the next frame replaces.
	std::vector<vez::Mat> history_;
	int newest_ = 0;
	int frames_held_ = 0; // frames in the history, up to history_len_
	bool taken_ = false;  // a frame was taken since the last analysis
	int sense_;
	int diff_thresh_;
	uint8_t alternate_;
	int alternate_len_ = 1;
	ivs_move::CellGrid grid_;
	ivs_move::MoveTracks tracks_;
	ivs_move::ObjectTracker objects_;
	// The lists of one analysis, kept between frames so that a frame allocates none of them.
	std::vector<std::vector<VezPoint>> contours_;
	std::vector<vez::Rect> regions_;
	ivs_move::Clustering clustering_;
	std::vector<vez::Rect> clustered_once_, clustered_;
	std::vector<vez::Rect> detections_;
};

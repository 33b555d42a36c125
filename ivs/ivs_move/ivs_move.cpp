// Construction by sensitivity level and the per-frame analysis of the move detector.
#include "ivs/ivs_move/ivs_move.h"

#include "ivs/ivs_move/move_process_state.h"
#include "vez/arithm.hpp"
#include "vez/imgproc.hpp"
#include "vez/merge.hpp"

#include <cstring>
#include <new>
#include <utility>

#include "vez/alloc.hpp"

namespace {

using ivs_move::TrackLimits;

constexpr int kLevel2 = 2;

int history_len_of(const move_param_input_t &p)
{
	return p.sense == 3 ? 2 : 4;
}

TrackLimits track_limits(const move_param_input_t &p)
{
	return {6, p.sense == 1 ? 1 : 3, p.min_width, p.min_height};
}

// The large-change limit in single precision: 0.39999998 is one unit in the last place below the
// float nearest 0.4, and the camera's figures depend on it.
float area_limit(const move_param_input_t &p)
{
	const float pixels = (float)((int64_t)p.width * p.height);
	return (0.6f + p.area_ratio * 0.39999998f) * pixels;
}

} // namespace

void IVSMove::FreePlanes::operator()(uint8_t *block) const
{
	vez::fastFree(block);
}

std::unique_ptr<IVSMove> IVSMove::create(const move_param_input_t &p) noexcept
{
	// Counted in 64 bits: on the camera a plane near 2^31 bytes times the planes wraps size_t.
	const int64_t bytes = (int64_t)p.width * p.height * (history_len_of(p) + 1);
	if ((uint64_t)bytes > SIZE_MAX - vez::kFastMallocOverhead)
		return nullptr;
	Planes planes(static_cast<uint8_t *>(vez::fastMalloc((size_t)bytes)));
	if (!planes)
		return nullptr;
	try {
		return std::make_unique<IVSMove>(p, std::move(planes));
	} catch (const std::bad_alloc &) {
		return nullptr;
	}
}

IVSMove::IVSMove(const move_param_input_t &p, Planes planes)
        : width_(p.width), height_(p.height), min_height_(p.min_height), min_width_(p.min_width),
          area_limit_(area_limit(p)), hold_on_(p.hold_on), hold_off_(p.hold_off),
          large_change_(p.large_change), history_len_(history_len_of(p)),
          planes_(std::move(planes)), mask_(p.height, p.width, VEZ_8UC1, planes_.get()),
          sense_(p.sense), diff_thresh_(p.sense == 3 ? 26 : 20),
          alternate_(p.alternate != 0), grid_{p.cell_width, p.cell_height, p.width / p.cell_width,
                                              p.height / p.cell_height},
          tracks_(track_limits(p))
{
	const size_t plane = (size_t)p.width * (size_t)p.height;
	for (int k = 1; k <= history_len_; k++)
		history_.emplace_back(height_, width_, VEZ_8UC1, planes_.get() + k * plane);
	newest_ = history_len_ - 1;
}

void IVSMove::take_frame(const uint8_t *luma)
{
	if (!taken_)
		newest_ = (newest_ + 1) % history_len_;
	std::memcpy(history_[newest_].data, luma, (size_t)width_ * (size_t)height_);
	taken_ = true;
}

void IVSMove::update_mhi(move_t *, move_param_output_t *out, uint8_t *)
{
	// A call with no frame taken since the last one repeats the newest frame, as a history of
	// shared frames did.
	if (!taken_ && frames_held_ > 0) {
		const int previous = newest_;
		newest_ = (newest_ + 1) % history_len_;
		history_[previous].copyTo(history_[newest_]);
	}
	taken_ = false;
	if (frames_held_ < history_len_)
		frames_held_++;
	if (frames_held_ < history_len_)
		return;
	analyse(out);
}

void IVSMove::analyse(move_param_output_t *out)
{
	if (alternate_ && ivs_move::alternation_step(alternate_len_)) {
		const std::vector<vez::Rect> c =
		        sense_ == kLevel2 ? objects_.report_frame() : tracks_.candidates();
		ivs_move::write_result(c, nullptr, grid_, out);
		return;
	}
	find_regions();
	clustering_.unite(regions_, clustered_once_);
	clustering_.unite(clustered_once_, clustered_);
	bool large = false;
	find_detections(large);
	if (large_change_ && hold_latch(large, hold_on_, hold_off_)) {
		if (sense_ == kLevel2)
			objects_.clear();
		else
			tracks_.clear();
		return;
	}
	const std::vector<vez::Rect> c = sense_ == kLevel2 ? objects_.detection_frame(detections_)
	                                                   : tracks_.detection_frame(detections_);
	ivs_move::write_result(c, &mask_, grid_, out);
}

// The motion mask of the newest frame against the oldest, and the bounding rectangles of its
// regions. Below level 2 a region must be 8 x 8 or more and at least 5 % moving pixels.
void IVSMove::find_regions()
{
	const int op = sense_ >= 3 ? 2 : 1;
	const vez::Mat &oldest = history_[(newest_ + 1) % history_len_];
	vez::mergemove(history_[newest_], oldest, mask_, diff_thresh_, 1, VEZ_THRESH_BINARY, op,
	               vez::Mat(), vez::Point(-1, -1));
	vez::findContours(mask_, contours_, VEZ_RETR_EXTERNAL, VEZ_CHAIN_APPROX_SIMPLE,
	                  vez::Point(0, 0));
	regions_.clear();
	for (auto &contour : contours_) {
		const vez::Rect box = vez::boundingRect(std::move(contour));
		if (sense_ != kLevel2) {
			if (box.width < 8 || box.height < 8)
				continue;
			const double moving = vez::CountNonZero(vez::Mat(mask_, box));
			if (moving < 0.05 * box.width * box.height)
				continue;
		}
		regions_.push_back(box);
	}
	contours_.clear();
}

void IVSMove::find_detections(bool &large)
{
	detections_.clear();
	// The mask does not change within the frame: it is counted once, when first needed.
	int64_t moving = -1;
	for (const vez::Rect &r : clustered_) {
		if (r.width < 16 || r.height < 16)
			continue;
		if (large_change_) {
			if (moving < 0)
				moving = vez::CountNonZero(mask_);
			if ((float)moving > area_limit_) {
				large = true;
				break;
			}
		}
		detections_.push_back(r);
	}
}

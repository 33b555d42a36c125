// The detector object's life: parameter checks, (re)construction, frame copy-in and the process
// step.
#include "ivs/ivs_move/move_detector.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Every check runs before anything changes, so a refused block leaves the detector as it was.
bool refuse(bool bad, const char *line)
{
	if (bad)
		std::fputs(line, stdout);
	return bad;
}

} // namespace

int move_param_check(const move_param_input_t &p)
{
	const int64_t pixels = (int64_t)p.width * p.height;
	if (refuse((uint32_t)p.sense > 4, "your sense has out of range!\n") ||
	    refuse(p.width <= 0 || p.width % 16 != 0,
	           "your width must be a positive multiple of 16!\n") ||
	    refuse(p.height < 4, "your height must be at least 4!\n") ||
	    refuse(pixels > INT32_MAX, "your width x height is out of range!\n") ||
	    refuse(p.cell_width <= 0 || p.cell_height <= 0, "your cell size must be positive!\n") ||
	    refuse(p.hold_on < 0 || p.hold_off < 0,
	           "your hold_on and hold_off must not be negative!\n") ||
	    // NaN would never set the large-change latch, and a negative ratio would set it on
	    // every 16 x 16 region.
	    refuse(!std::isfinite(p.area_ratio) || p.area_ratio < 0,
	           "your area_ratio must be finite and not negative!\n"))
		return -1;
	return 0;
}

std::unique_ptr<move_t> alloc_move(const move_param_input_t *param,
                                   move_release_frame_t release_frame)
{
	if (!param || move_param_check(*param) != 0)
		return nullptr;
	std::unique_ptr<move_t> move(new (std::nothrow) move_t{});
	if (!move)
		return nullptr;
	move->param = *param;
	move->ivs_move = IVSMove::create(*param);
	if (!move->ivs_move)
		return nullptr;
	move->release_frame = release_frame;
	return move;
}

void free_move(move_t *move)
{
	std::unique_ptr<move_t> owned(move);
}

int move_set_param(move_t *move, const move_param_input_t *param)
{
	if (!move || !param || move_param_check(*param) != 0)
		return -1;
	// The new detector is built while the old one still runs: when memory for it is short, the
	// old one and its block go on.
	std::unique_ptr<IVSMove> rebuilt = IVSMove::create(*param);
	if (!rebuilt)
		return -1;
	move->ivs_move = std::move(rebuilt);
	move->param = *param;
	return 0;
}

int move_get_param(move_t *move, move_param_input_t *param)
{
	if (!move || !param)
		return -1;
	*param = move->param;
	return 0;
}

int move_preprocess(move_t *move, const move_image_t *image)
{
	if (!move || !move->ivs_move || !image || image->virAddr == 0 || image->width <= 0 ||
	    image->height <= 0)
		return -1;
	const move_param_input_t &p = move->param;
	const int64_t luma = (int64_t)p.width * p.height;
	// The copy reads the configured size: a record that says fewer pixels or fewer bytes would
	// be read past its end.
	if ((int64_t)image->width * image->height < luma || (int64_t)image->size < luma)
		return -1;
	move->ivs_move->take_frame(reinterpret_cast<const uint8_t *>(image->virAddr));
	return 1;
}

int move_process(move_t *move, const move_image_t *image, move_param_output_t *out)
{
	if (!move) {
		std::fputs("move is NULL !", stdout);
		return -1;
	}
	if (move->release_frame && image)
		move->release_frame(image->virAddr);
	if (!out) {
		std::fputs("result is NULL !", stdout);
		return -1;
	}
	out->flag = out->count = out->cellNum = 0;
	// The analysis's lists grow with the frame's regions; a shortage fails this frame alone.
	try {
		move->ivs_move->update_mhi(move, out, nullptr);
	} catch (const std::bad_alloc &) {
		return -1;
	}
	return 0;
}

int move_flush_frame()
{
	return 0;
}

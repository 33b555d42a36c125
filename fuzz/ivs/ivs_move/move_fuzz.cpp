// Parameter blocks and short frame sequences from the input through the move detector, with a
// second block applied part way. Frames stay small (up to 128 x 64) so a run covers many
// sequences. Whatever the blocks, a result holds at most eight rectangles inside the frame and
// at most 200 cells, and a refused block leaves the detector running on the old one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ivs/ivs_move/move_detector.h"
#include "ivs/ivs_move/move_process_state.h"

namespace {

// A block from 72 input bytes, its size folded into what the fuzzer can afford.
move_param_input_t block_of(const uint8_t *data)
{
	move_param_input_t p;
	std::memcpy(&p, data, sizeof p);
	if (p.width > 0)
		p.width = 16 * (p.width % 8 + 1);
	if (p.height > 0)
		p.height = p.height % 64 + 1;
	// Cells of one pixel make 8192 per frame: a larger grid stays as likely.
	if (p.cell_width > 0)
		p.cell_width = p.cell_width % 64 + 1;
	if (p.cell_height > 0)
		p.cell_height = p.cell_height % 64 + 1;
	return p;
}

void check(const move_param_output_t &out, const move_param_input_t &p)
{
	if (out.count < 0 || out.count > MOVE_MAX_RECTS || out.flag != (out.count > 0) ||
	    out.cellNum < 0 || out.cellNum > MOVE_MAX_CELLS)
		std::abort();
	for (int i = 0; i < out.count; i++) {
		const move_rect_t &r = out.rect[i];
		if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
		    r.right > p.width || r.bottom > p.height)
			std::abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2 * sizeof(move_param_input_t) + 1)
		return 0;
	const move_param_input_t first = block_of(data), second = block_of(data + 72);
	const uint8_t frames = data[144] % 16, switch_at = data[144] / 16;
	data += 145;
	size -= 145;
	ivs_move::reset_process_state();
	std::unique_ptr<move_t> move = alloc_move(&first, nullptr);
	if (!move)
		return 0;
	std::vector<uint8_t> luma(128 * 64);
	size_t at = 0;
	for (int f = 0; f < frames; f++) {
		if (f == switch_at) {
			const move_param_input_t kept = move->param;
			if (move_set_param(move.get(), &second) != 0 &&
			    std::memcmp(&kept, &move->param, sizeof kept) != 0)
				std::abort();
		}
		// Each frame takes the next input bytes, as pixels of full contrast or as they are.
		for (uint8_t &px : luma)
			px = size ? data[at++ % size] : (uint8_t)f;
		const move_image_t image = {reinterpret_cast<uintptr_t>(luma.data()),
		                            move->param.width,
		                            move->param.height,
		                            10,
		                            f,
		                            (uint32_t)luma.size()};
		move_param_output_t out{};
		if (move_preprocess(move.get(), &image) != 1 ||
		    move_process(move.get(), &image, &out) != 0)
			std::abort();
		check(out, move->param);
	}
	return 0;
}

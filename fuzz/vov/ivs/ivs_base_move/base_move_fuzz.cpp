// Two 56-byte parameter blocks and short frames from the input through the base-move detector:
// creation from the first block, the second applied part way, and frames whose own size may
// differ from the configured one. Sizes fold into what the fuzzer can afford (up to 128 x 64 and
// a reference up to 64 frames back). Whatever the blocks, a refused frame is not processed, every
// processed frame gives one result with ret 0 or 1 and the configured map length, and a refused
// change leaves the threshold in force.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/device.h"
#include "platform/sim/board_registers.h"
#include "platform/sim/phys_memory_view.h"
#include "src/vov/ivs/ivs_base_move/base_move_detector.h"

namespace {

constexpr size_t kBlock = sizeof(base_move_param_input_t);

base_move_param_input_t block_of(const uint8_t *data)
{
	base_move_param_input_t p;
	std::memcpy(&p, data, kBlock);
	if (p.width > 0)
		p.width = p.width % 129;
	if (p.height > 0)
		p.height = p.height % 65;
	if (p.referenceNum > 0)
		p.referenceNum = p.referenceNum % 64 + 1;
	return p;
}

// A frame's own size: the configured one, or a few pixels off it.
int32_t side(int32_t configured, uint8_t shape)
{
	return shape < 160 ? configured : configured + shape % 5 - 2;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	// The chip identity comes from the simulated registers.
	plat::register_device("/dev/mem", plat::sim::PhysMemoryView::whole_space());
	plat::sim::preset_default_board();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2 * kBlock + 2)
		return 0;
	const base_move_param_input_t first = block_of(data), second = block_of(data + kBlock);
	const int frames = data[2 * kBlock] % 16, switch_at = data[2 * kBlock] / 16;
	const bool simd = data[2 * kBlock + 1] & 1;
	data += 2 * kBlock + 2;
	size -= 2 * kBlock + 2;
	base_move_t *move = vov_alloc_base_move(&first, nullptr);
	if (!move)
		return 0;
	move->ivsMove->simd = simd;
	const int32_t width = first.width, height = first.height;
	std::vector<uint8_t> map(static_cast<size_t>(width) * height / 64 + 1);
	size_t at = 0;
	for (int f = 0; f < frames; f++) {
		if (f == switch_at) {
			const int32_t threshold = move->ivsMove->threshold;
			if (vov_set_base_move_param(move, &second) != 0 &&
			    move->ivsMove->threshold != threshold)
				std::abort();
		}
		const uint8_t shape = size ? data[at++ % size] : 0;
		FrameInfo frame{};
		frame.width = side(width, shape);
		frame.height = side(height, static_cast<uint8_t>(shape * 7));
		frame.timeStamp = f;
		// The frame's luma, with or without its chroma, one byte short when the shape says
		// so.
		const int64_t luma = int64_t{frame.width} * frame.height;
		std::vector<uint8_t> bytes(
		        luma > 0 ? static_cast<size_t>(luma + (shape & 8 ? luma : 0)) : 1);
		for (uint8_t &px : bytes)
			px = size ? data[at++ % size] : static_cast<uint8_t>(f);
		frame.virAddr = bytes.data();
		frame.size = static_cast<int32_t>(bytes.size()) - (shape % 3 == 0);
		if (vov_base_move_preprocess(move, &frame) != 1) {
			if (frame.width == width && frame.height == height && frame.size >= luma)
				std::abort();
			continue;
		}
		base_move_param_output_t out{};
		out.data = map.data();
		out.ret = -1;
		if (vov_base_move_process(move, &frame, &out) != 0 ||
		    (out.ret != 0 && out.ret != 1) || out.datalen != (width / 8) * (height / 8) ||
		    out.timeStamp != f)
			std::abort();
	}
	vov_free_base_move(move);
	return 0;
}

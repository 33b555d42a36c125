// Replays a raw luma file through the move interface: from a fresh process-wide state, with the
// 72-byte block of BLOCK_FILE, one frame of width x height bytes after another, printing one JSON
// line per frame (other lines are the interface's own). --per-element turns the image library's
// vector kernels off.
//
// Usage: move_replay BLOCK_FILE LUMA_FILE [--per-element]
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ivs/ivs_move/move_process_state.h"
#include "platform/sim/simulator.h"
#include "tests/support/sim_board.h"
#include "vez/simd_switch.hpp"
#include "vov_ivs_move.h"

namespace {

// In one read of the file's size: the clips are tens of megabytes, which a character at a time
// into a growing vector spent most of a replay on, several times over under the sanitizers.
std::vector<char> read_file(const char *path)
{
	std::ifstream in(path, std::ios::binary | std::ios::ate);
	std::vector<char> bytes(in ? size_t(in.tellg()) : 0);
	in.seekg(0);
	in.read(bytes.data(), std::streamsize(bytes.size()));
	bytes.resize(size_t(in.gcount()));
	return bytes;
}

void print_result(int frame, const move_param_output_t &out)
{
	std::string line = "{\"frame\":" + std::to_string(frame) +
	                   ",\"flag\":" + std::to_string(out.flag) + ",\"rects\":[";
	for (int i = 0; i < out.count; i++) {
		const move_rect_t &r = out.rect[i];
		line += (i ? ",[" : "[") + std::to_string(r.left) + "," + std::to_string(r.top) +
		        "," + std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
	}
	line += "],\"cells\":[";
	for (int k = 0; k < out.cellNum; k++)
		line += (k ? ",[" : "[") + std::to_string(out.cell[k].row) + "," +
		        std::to_string(out.cell[k].col) + "," + std::to_string(out.cellCount[k]) +
		        "]";
	std::printf("%s]}\n", line.c_str());
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 3) {
		std::fprintf(stderr, "usage: move_replay BLOCK_FILE LUMA_FILE [--per-element]\n");
		return 2;
	}
	const std::vector<char> block = read_file(argv[1]), luma = read_file(argv[2]);
	move_param_input_t param;
	if (block.size() != sizeof param) {
		std::fprintf(stderr, "%s: not a 72-byte block\n", argv[1]);
		return 2;
	}
	std::memcpy(&param, block.data(), sizeof param);
	if (argc > 3 && std::strcmp(argv[3], "--per-element") == 0)
		vez::setUseSimd(0);

	plat::sim::register_simulator();
	zercam::test::SimBoard board; // a chip with the vector unit
	ivs_move::reset_process_state();
	VOVIVSInterface *iface = VOV_IVS_CreateMoveInterface(&param);
	if (!iface || iface->init(iface) != 0)
		return 1;
	const size_t frame_bytes = (size_t)param.width * (size_t)param.height;
	int status = 0;
	for (size_t at = 0, n = 0; at + frame_bytes <= luma.size(); at += frame_bytes, n++) {
		FrameInfo info{};
		info.width = param.width;
		info.height = param.height;
		info.size = (int32_t)frame_bytes;
		info.virAddr = const_cast<char *>(luma.data() + at);
		void *result = nullptr;
		if (iface->preProcessSync(iface, &info) != 0 ||
		    iface->processAsync(iface, &info) != 0 ||
		    iface->getResult(iface, &result) != 0) {
			status = 1;
			break;
		}
		print_result((int)n, *static_cast<move_param_output_t *>(result));
	}
	iface->exit(iface);
	VOV_IVS_DestroyMoveInterface(iface);
	return status;
}

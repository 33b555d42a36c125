// The move interface on an IVS channel against the replay tool: each frame of a clip made here
// goes through the channel on its own, and each result equals the tool's for the same frame, given
// in its own process over the clip's luma. The detectors' alternation and latch belong to the
// process, so the channel starts from the state of a fresh one, as the tool does.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ivs/ivs_move/move_process_state.h"
#include "tests/support/target_program.h"
#include "tests/vov/ivs/ivs_fixture.h"
#include "vov_ivs_move.h"

namespace {

using zercam::test::IvsRig;
using zercam::test::wait_until;

constexpr int kClipWidth = 320;
constexpr int kClipHeight = 176;
constexpr int kClipFrames = 24;

// Grey with noise that changes each frame, a bright bar moving right and a dark one moving
// down; chroma flat. Frame N of the clip is frame N of the channel.
std::vector<uint8_t> moving_bars_clip()
{
	const size_t luma = size_t(kClipWidth) * kClipHeight;
	std::vector<uint8_t> clip;
	uint32_t seed = 1234;
	for (int n = 0; n < kClipFrames; n++) {
		std::vector<uint8_t> frame(luma * 3 / 2, 128);
		for (size_t i = 0; i < luma; i++) {
			seed = seed * 1664525u + 1013904223u;
			frame[i] = uint8_t(0x60 + int(seed >> 28) - 8);
		}
		auto fill = [&](int x0, int y0, int w, int h, uint8_t value) {
			for (int y = y0; y < y0 + h && y < kClipHeight; y++)
				for (int x = x0; x < x0 + w && x < kClipWidth; x++)
					frame[size_t(y) * kClipWidth + size_t(x)] = value;
		};
		fill(40 + 6 * n, 40, 12, 40, 0xf0);
		fill(200, 20 + 5 * n, 40, 12, 0x10);
		clip.insert(clip.end(), frame.begin(), frame.end());
	}
	return clip;
}

// A result as the replay tool prints it: the flag, then each rectangle's four sides and each
// cell's row, column and count.
std::string result_text(const move_param_output_t &out)
{
	std::string text = std::to_string(out.flag) + " |";
	for (int i = 0; i < out.count; i++) {
		const move_rect_t &r = out.rect[i];
		text += " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
		        std::to_string(r.right) + " " + std::to_string(r.bottom);
	}
	text += " |";
	for (int k = 0; k < out.cellNum; k++)
		text += " " + std::to_string(out.cell[k].row) + " " +
		        std::to_string(out.cell[k].col) + " " + std::to_string(out.cellCount[k]);
	return text;
}

// The numbers of the JSON array that follows KEY in LINE, one blank before each.
std::string numbers_after(const std::string &line, const std::string &key)
{
	size_t at = line.find("\"" + key + "\":[");
	if (at == std::string::npos)
		return " ?";
	at += key.size() + 4;
	int depth = 1;
	std::string text;
	bool in_number = false;
	for (; at < line.size() && depth > 0; at++) {
		const char c = line[at];
		depth += c == '[' ? 1 : c == ']' ? -1 : 0;
		const bool digit = (c >= '0' && c <= '9') || c == '-';
		if (digit && !in_number)
			text += ' ';
		if (digit)
			text += c;
		in_number = digit;
	}
	return text;
}

// The tool's results, one a frame, in result_text's form.
std::vector<std::string> replayed(const std::string &block, const std::string &luma)
{
	zercam::test::TargetCommand command(ZERCAM_MOVE_REPLAY, {block, luma});
	std::FILE *out = popen(command.shell_line().c_str(), "r");
	std::vector<std::string> results;
	if (!out)
		return results;
	std::string text;
	char chunk[4096];
	for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, out)) > 0;)
		text.append(chunk, got);
	EXPECT_EQ(pclose(out), 0);
	std::istringstream lines(text);
	for (std::string line; std::getline(lines, line);) {
		if (line.rfind("{\"frame\":", 0) != 0)
			continue;
		const size_t flag = line.find("\"flag\":") + 7;
		results.push_back(line.substr(flag, line.find(',', flag) - flag) + " |" +
		                  numbers_after(line, "rects") + " |" +
		                  numbers_after(line, "cells"));
	}
	return results;
}

using IvsMoveReplayTest = zercam::test::IvsFixture;

TEST_F(IvsMoveReplayTest, TheChannelGivesTheReplayToolsResults)
{
	std::vector<uint8_t> clip = moving_bars_clip();
	rig_.reset();
	rig_ = std::make_unique<IvsRig>(kClipWidth, kClipHeight, clip);
	// The client library's block: the level-2 tracker and the large-change latch.
	move_param_input_t block{};
	block.sense = 2;
	block.cell_width = 40;
	block.cell_height = 40;
	block.large_change = 1;
	block.area_ratio = 0.7f;
	block.hold_on = 40;
	block.hold_off = 300;
	block.width = kClipWidth;
	block.height = kClipHeight;
	// The detector runs only on a processor with the vector unit, as the tool's board has.
	rig_->board().root().write_file("/proc/cpuinfo", "ASEs implemented\t: dsp vez_v2\n");
	const std::string dir = rig_->board().root().path();
	const std::string block_file = dir + "/block", luma_file = dir + "/luma";
	{
		std::ofstream out(block_file, std::ios::binary);
		out.write(reinterpret_cast<const char *>(&block), sizeof block);
		std::ofstream luma(luma_file, std::ios::binary);
		const size_t luma_bytes = size_t(kClipWidth) * kClipHeight;
		for (int n = 0; n < kClipFrames; n++)
			luma.write(reinterpret_cast<const char *>(clip.data()) +
			                   n * luma_bytes * 3 / 2,
			           std::streamsize(luma_bytes));
	}
	const std::vector<std::string> want = replayed(block_file, luma_file);
	ASSERT_EQ(want.size(), size_t(kClipFrames));

	ivs_move::reset_process_state();
	std::unique_ptr<VOVIVSInterface, void (*)(VOVIVSInterface *)> iface(
	        VOV_IVS_CreateMoveInterface(&block), VOV_IVS_DestroyMoveInterface);
	ASSERT_TRUE(iface);
	ASSERT_EQ(VOV_IVS_CreateChn(0, iface.get()), 0);
	ASSERT_EQ(VOV_IVS_RegisterChn(0, 0), 0);
	ASSERT_EQ(VOV_IVS_StartRecvPic(0), 0);
	int moving = 0;
	for (int n = 0; n < kClipFrames; n++) {
		wait_until([] { return idle(0); });
		rig_->serve(1);
		ASSERT_EQ(VOV_IVS_PollingResult(0, 20000), 0) << "frame " << n;
		void *got = nullptr;
		ASSERT_EQ(VOV_IVS_GetResult(0, &got), 0);
		const auto &result = *static_cast<move_param_output_t *>(got);
		EXPECT_EQ(result_text(result), want[size_t(n)]) << "frame " << n;
		moving += result.flag;
		EXPECT_EQ(VOV_IVS_ReleaseResult(0, got), 0);
	}
	// The clip moves: results with rectangles are among those compared.
	EXPECT_GT(moving, 0);
	rig_->wait_served();
	EXPECT_EQ(VOV_IVS_DestroyChn(0), 0);
}

} // namespace

// Grey frames for the move detector's tests: a flat background with boxes of other luma, and a
// detector object driven directly with such frames.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ivs/ivs_move/move_detector.h"
#include "vez/types.hpp"
#include "vov_frame_info.h"
#include "vov_ivs_move.h"

namespace zercam::test {

// The client library's block, at another size where asked.
inline move_param_input_t client_block(int width = 640, int height = 360)
{
	move_param_input_t p{};
	p.sense = 2;
	p.cell_width = 40;
	p.cell_height = 40;
	p.large_change = 1;
	p.area_ratio = 0.7f;
	p.hold_on = 40;
	p.hold_off = 300;
	p.width = width;
	p.height = height;
	return p;
}

// A block for one sensitivity level, without large-change suppression or alternation.
inline move_param_input_t level_block(int sense, int width = 320, int height = 192)
{
	move_param_input_t p = client_block(width, height);
	p.sense = sense;
	p.large_change = 0;
	return p;
}

struct Luma {
	Luma(int w, int h, uint8_t background = 100)
	        : width(w), height(h), px((size_t)w * h, background)
	{}
	Luma &box(const vez::Rect &r, uint8_t value)
	{
		for (int y = r.y; y < r.y + r.height; y++)
			std::memset(&px[(size_t)y * width + r.x], value, (size_t)r.width);
		return *this;
	}
	FrameInfo info()
	{
		FrameInfo f{};
		f.width = width;
		f.height = height;
		f.pixfmt = 10;
		f.size = (int32_t)px.size();
		f.virAddr = px.data();
		return f;
	}
	move_image_t image() const
	{
		return {reinterpret_cast<uintptr_t>(px.data()),
		        width,
		        height,
		        10,
		        0,
		        (uint32_t)px.size()};
	}

	int width, height;
	std::vector<uint8_t> px;
};

// One detector object fed frame by frame.
class Detector {
public:
	explicit Detector(const move_param_input_t &p) : move_(alloc_move(&p, nullptr))
	{
		EXPECT_TRUE(move_);
	}
	move_param_output_t step(const Luma &frame)
	{
		move_param_output_t out{};
		const move_image_t image = frame.image();
		EXPECT_EQ(move_preprocess(move_.get(), &image), 1);
		EXPECT_EQ(move_process(move_.get(), &image, &out), 0);
		return out;
	}
	IVSMove &ivs() { return *move_->ivs_move; }
	move_t *get() { return move_.get(); }

private:
	std::unique_ptr<move_t> move_;
};

// The rectangles of a result, as {x, y, width, height}.
inline std::vector<vez::Rect> rects_of(const move_param_output_t &out)
{
	std::vector<vez::Rect> r;
	for (int i = 0; i < out.count; i++)
		r.emplace_back(out.rect[i].left, out.rect[i].top,
		               out.rect[i].right - out.rect[i].left,
		               out.rect[i].bottom - out.rect[i].top);
	return r;
}

} // namespace zercam::test

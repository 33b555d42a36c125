// An NV12 frame in reserved memory for drawing tests, filled with marker bytes, and the line
// counter a test plays the producer with.
#pragma once

#include <atomic>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "vov_alloc.h"
#include "vov_vbm.h"

namespace zercam::test {

// Gives drawing tests a frame with known contents and a row counter they move by hand. Luma and
// chroma start with different markers, so an untouched byte can be told from a drawn one in either
// plane. A test picks in_progress or complete before drawing, and set_rows then advances the
// counter.
inline constexpr uint8_t kMarkLuma = 0x33;
inline constexpr uint8_t kMarkChroma = 0x44;

class DrawFrame {
public:
	DrawFrame(int width, int height)
	        : stride_((width + 15) & ~15), aligned_((height + 15) & ~15)
	{
		EXPECT_EQ(VOV_Alloc(&record_, bytes(), "osd frame"), 0);
		clear();
		frame_.info.width = width;
		frame_.info.height = height;
		frame_.info.virAddr = data();
		frame_.info.phyAddr = record_.paddr;
	}
	~DrawFrame() { VOV_Free(&record_, record_.vaddr); }
	// A copy would free the memory twice, and its line_reg would still point at the first object's
	// counter.
	DrawFrame(const DrawFrame &) = delete;
	DrawFrame &operator=(const DrawFrame &) = delete;

	void clear()
	{
		std::memset(data(), kMarkLuma, size_t(stride_) * aligned_);
		std::memset(data() + size_t(stride_) * aligned_, kMarkChroma,
		            size_t(stride_) * aligned_ / 2);
	}
	// Mode 1 with the counter at ROWS written rows.
	void in_progress(uint32_t rows)
	{
		frame_.mode = 1;
		frame_.line_reg = reinterpret_cast<uintptr_t>(&counter_);
		set_rows(rows);
	}
	void set_rows(uint32_t rows)
	{
		// The count sits in the upper half: 32 rows store 0x200000. Release order makes pixels
		// written earlier visible to a reader that acquires the count.
		std::atomic_ref<uint32_t>(counter_).store(rows << 16, std::memory_order_release);
	}
	void complete()
	{
		frame_.mode = 0;
		frame_.line_reg = 0;
	}

	VBMFrame *frame() { return &frame_; }
	uint8_t *data() const { return reinterpret_cast<uint8_t *>(record_.vaddr); }
	int bytes() const { return stride_ * aligned_ * 3 / 2; }
	int stride() const { return stride_; }
	uint8_t luma(int x, int y) const { return data()[y * stride_ + x]; }
	uint8_t chroma(int x, int y) const
	{
		return data()[stride_ * aligned_ + y / 2 * stride_ + x];
	}
	std::vector<uint8_t> bytes_copy() const
	{
		return std::vector<uint8_t>(data(), data() + bytes());
	}

private:
	int stride_;
	int aligned_;
	VOVAlloc record_{};
	VBMFrame frame_{};
	alignas(4) uint32_t counter_ = 0;
};

} // namespace zercam::test

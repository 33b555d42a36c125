// The fixed-step downscalers against a per-pixel reference of their rules, with every source plane
// and destination plane ending at an inaccessible page, so a read past the source or a padding row
// past the aligned destination faults.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/vov/video/scale/nv12_scale.h"
#include "tests/support/guarded_buffer.h"

namespace {

constexpr uint8_t kCanary = 0xCD;

enum class Filter { Box4, Ring8 };

struct Case {
	Filter filter;
	int stride, height, dstW, dstH, xStep, yStep;
	bool pad;
};

std::string describe(const Case &c)
{
	return std::string(c.filter == Filter::Box4 ? "box4 " : "ring8 ") +
	       std::to_string(c.stride) + "x" + std::to_string(c.height) + " -> " +
	       std::to_string(c.dstW) + "x" + std::to_string(c.dstH) + " steps " +
	       std::to_string(c.xStep) + "/" + std::to_string(c.yStep) + (c.pad ? " pad" : "");
}

int align16(int v)
{
	return (v + 15) / 16 * 16;
}

struct Planes {
	std::vector<uint8_t> luma, chroma;
};

// The rule of each destination pixel, every source index held inside the picture.
Planes reference(const Case &c, const std::vector<uint8_t> &y, const std::vector<uint8_t> &uv)
{
	const int rows = c.pad ? align16(c.dstH) : c.dstH;
	Planes out{std::vector<uint8_t>((size_t)c.dstW * rows, kCanary),
	           std::vector<uint8_t>((size_t)c.dstW * (rows / 2), kCanary)};
	const auto P = [&](int r, int col) {
		return (int)y[(size_t)std::min(r, c.height - 1) * c.stride +
		              std::min(col, c.stride - 1)];
	};
	for (int i = 0; i < c.dstH; i++) {
		const int r = i * c.yStep / 16 + 1;
		for (int j = 0; j < c.dstW; j++) {
			const int col = j * c.xStep / 16;
			int v;
			if ((uint16_t)i > (uint16_t)(c.dstH - 15) ||
			    (uint16_t)j > (uint16_t)(c.dstW - 15)) {
				v = P(r, col + 1);
			} else if (c.filter == Filter::Box4) {
				int sum = 0;
				for (int a = r - 1; a <= r + 2; a++)
					for (int b = col; b <= col + 3; b++)
						sum += P(a, b);
				v = sum >> 4;
			} else {
				int sum = -P(r, col + 1);
				for (int a = r - 1; a <= r + 1; a++)
					for (int b = col; b <= col + 2; b++)
						sum += P(a, b);
				v = sum >> 3;
			}
			out.luma[(size_t)i * c.dstW + j] = (uint8_t)v;
		}
	}
	for (int i = 0; i < c.dstH / 2; i++) {
		const int r = std::min(i * c.yStep / 16 + 1, c.height / 2 - 1);
		for (int k = 0; k < c.dstW / 2; k++) {
			const int pair = std::min(k * c.xStep / 16 + 1, c.stride / 2 - 1);
			for (int ch = 0; ch < 2; ch++)
				out.chroma[(size_t)i * c.dstW + 2 * k + ch] =
				        uv[(size_t)r * c.stride + 2 * pair + ch];
		}
	}
	if (c.pad) {
		for (int i = c.dstH; i < rows; i++)
			std::copy_n(&out.luma[(size_t)(c.dstH - 1) * c.dstW], c.dstW,
			            &out.luma[(size_t)i * c.dstW]);
		for (int i = c.dstH / 2; c.dstH >= 2 && i < rows / 2; i++)
			std::copy_n(&out.chroma[(size_t)(c.dstH / 2 - 1) * c.dstW], c.dstW,
			            &out.chroma[(size_t)i * c.dstW]);
	}
	return out;
}

void expect_reference(const Case &c, uint32_t seed)
{
	std::mt19937 rng(seed);
	std::vector<uint8_t> y((size_t)c.stride * c.height), uv((size_t)c.stride * (c.height / 2));
	for (auto &b : y)
		b = (uint8_t)rng();
	for (auto &b : uv)
		b = (uint8_t)rng();
	GuardedBuffer src_y(y.size()), src_uv(uv.size());
	std::memcpy(src_y.data(), y.data(), y.size());
	std::memcpy(src_uv.data(), uv.data(), uv.size());
	const Planes want = reference(c, y, uv);
	GuardedBuffer dst_y(want.luma.size()), dst_uv(want.chroma.size());
	std::memset(dst_y.data(), kCanary, dst_y.size());
	std::memset(dst_uv.data(), kCanary, dst_uv.size());
	const auto entry = c.filter == Filter::Box4 ? vov::video::nv12_downscale_box4
	                                            : vov::video::nv12_downscale_ring8;
	ASSERT_EQ(entry(src_y.data(), dst_y.data(), src_uv.data(), dst_uv.data(), c.stride,
	                c.height, c.dstW, c.dstH, c.xStep, c.yStep, c.pad),
	          0)
	        << describe(c);
	EXPECT_EQ(std::vector<uint8_t>(dst_y.data(), dst_y.data() + dst_y.size()), want.luma)
	        << describe(c);
	EXPECT_EQ(std::vector<uint8_t>(dst_uv.data(), dst_uv.data() + dst_uv.size()), want.chroma)
	        << describe(c);
}

// The frame source's steps: srcW x 16 / dstW and srcH x 16 / dstH, truncated to 8 bits.
Case frame_source_case(Filter f, int srcW, int srcH, int dstW, int dstH)
{
	return {f,
	        srcW,
	        srcH,
	        dstW,
	        dstH,
	        (uint8_t)(srcW * 16 / dstW),
	        (uint8_t)(srcH * 16 / dstH),
	        dstH % 16 != 0};
}

TEST(Nv12DownscaleTest, EqualsTheReferenceOverATableOfSizes)
{
	uint32_t seed = 1;
	for (Filter f : {Filter::Box4, Filter::Ring8}) {
		const Case cases[] = {
		        // 1080p to the extension channels' sizes; 360 rows leave 8 to pad.
		        frame_source_case(f, 1920, 1080, 640, 360),
		        frame_source_case(f, 1920, 1080, 320, 180),
		        // dstH mod 16 = 4 and 12: exactly 12 and 4 padding rows fit the aligned
		        // plane.
		        frame_source_case(f, 1280, 720, 320, 196),
		        frame_source_case(f, 1280, 720, 320, 204),
		        // 1:1 and 2x up: the block passes the last row and column without the
		        // clamp.
		        frame_source_case(f, 640, 360, 640, 360),
		        frame_source_case(f, 320, 180, 640, 360),
		        // Destinations under 15 pixels at small ratios: the 16-bit edge test never
		        // holds.
		        frame_source_case(f, 32, 20, 14, 10),
		        frame_source_case(f, 64, 48, 6, 4),
		        // Without padding, and odd destination sizes.
		        {f, 640, 360, 213, 119, 48, 48, false},
		        {f, 640, 360, 213, 119, 48, 48, true},
		        // Odd source sizes; the largest steps, whose blocks leave source columns
		        // unread and whose rows span several column bands; a source so small
		        // that whole blocks start past its last column.
		        {f, 1921, 1081, 640, 360, 48, 48, true},
		        {f, 4000, 40, 250, 2, 255, 255, false},
		        {f, 3, 4, 100, 40, 2, 2, false},
		        // Blocks that reach the last row and column of a row 15 columns past a
		        // whole number of 16-byte vectors: a vector read one column too far
		        // faults at the plane's end.
		        {f, 47, 21, 14, 10, 53, 32, false},
		};
		for (const Case &c : cases)
			expect_reference(c, seed++);
	}
}

TEST(Nv12DownscaleTest, RefusesAPictureWithoutAChromaRowOrPair)
{
	std::vector<uint8_t> src(64, 1), dst(64, kCanary);
	for (auto entry : {vov::video::nv12_downscale_box4, vov::video::nv12_downscale_ring8}) {
		EXPECT_EQ(entry(src.data(), dst.data(), src.data(), dst.data(), 1, 8, 2, 2, 16, 16,
		                0),
		          -1);
		EXPECT_EQ(entry(src.data(), dst.data(), src.data(), dst.data(), 8, 1, 2, 2, 16, 16,
		                0),
		          -1);
		EXPECT_EQ(entry(nullptr, dst.data(), src.data(), dst.data(), 8, 8, 2, 2, 16, 16, 0),
		          -1);
	}
	EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == kCanary; }));
}

} // namespace

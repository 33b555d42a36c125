// The NV12 helpers of the data update on small pictures, and the YUYV conversion of a whole 1080p
// frame against the numpy model.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "src/vov/framesource/framesource_hooks.h"
#include "src/vov/framesource/framesource_nv12.h"
#include "tests/support/guarded_buffer.h"
#include "tests/vov/framesource/ext_oracle.h"

namespace {

using vov::fs::Nv12Frame;

std::vector<uint8_t> numbered(size_t size)
{
	std::vector<uint8_t> bytes(size);
	std::iota(bytes.begin(), bytes.end(), uint8_t{1});
	return bytes;
}

TEST(Nv12Test, FillerRowsRepeatTheLastPictureRows)
{
	for (int h : {1080, 360, 100, 96}) {
		SCOPED_TRACE(h);
		const int w = 32;
		int aligned = (h + 15) / 16 * 16;
		auto bytes = numbered(size_t(vov::fs::nv12_span(w, h)));
		auto before = bytes;
		vov::fs::fill_filler_rows({bytes.data(), w, h});
		size_t chroma = size_t(w) * size_t(aligned);
		for (int r = 0; r < aligned; r++) {
			int from = r < h ? r : h - 1;
			ASSERT_TRUE(std::equal(&bytes[size_t(r) * w], &bytes[size_t(r + 1) * w],
			                       &before[size_t(from) * w]))
			        << "luma row " << r;
		}
		for (int r = 0; r < aligned / 2; r++) {
			int from = r < h / 2 ? r : h / 2 - 1;
			ASSERT_TRUE(std::equal(&bytes[chroma + size_t(r) * w],
			                       &bytes[chroma + size_t(r + 1) * w],
			                       &before[chroma + size_t(from) * w]))
			        << "chroma row " << r;
		}
	}
}

TEST(Nv12Test, YuyvInterleavesLumaWithTheRowsChroma)
{
	const int w = 4, rows = 2;
	// Luma rows 0..1, then the chroma plane at align16(2) = 16 rows.
	std::vector<uint8_t> src(size_t(w) * 16 * 3 / 2, 0);
	for (int i = 0; i < w * rows; i++)
		src[size_t(i)] = uint8_t(10 + i);
	src[size_t(w) * 16 + 0] = 100;
	src[size_t(w) * 16 + 1] = 101;
	src[size_t(w) * 16 + 2] = 102;
	src[size_t(w) * 16 + 3] = 103;
	std::vector<uint8_t> dst(size_t(w) * rows * 2);
	EXPECT_EQ(nv12_to_yuyv422(src.data(), dst.data(), w, rows), 0);
	EXPECT_EQ(dst, (std::vector<uint8_t>{10, 100, 11, 101, 12, 102, 13, 103, 14, 100, 15, 101,
	                                     16, 102, 17, 103}));
}

// A negative size or a missing buffer is refused before anything is read or written.
TEST(Nv12Test, YuyvRefusesWhatItCannotConvert)
{
	std::vector<uint8_t> src(64 * 16 * 3 / 2, 1), dst(64 * 16 * 2, 0xEE);
	struct Case {
		const uint8_t *src;
		uint8_t *dst;
		int width, rows;
	} cases[] = {
	        {src.data(), dst.data(), -64, 16}, {src.data(), dst.data(), INT32_MIN, 1},
	        {src.data(), dst.data(), 64, -16}, {nullptr, dst.data(), 64, 16},
	        {src.data(), nullptr, 64, 16},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.width << "x" << c.rows);
		EXPECT_EQ(nv12_to_yuyv422(c.src, c.dst, c.width, c.rows), -1);
		EXPECT_TRUE(
		        std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == 0xEE; }));
	}
}

// The source frame and the converted picture each end at an inaccessible page: 1080 rows read and
// written, not the 1088 of the aligned frame.
TEST(Nv12Test, YuyvOfA1080pFrameStaysInsideItsBuffersAndEqualsTheModel)
{
	const int w = 1920, h = 1080;
	const size_t span = size_t(vov::fs::nv12_span(w, h));
	std::vector<uint8_t> frame(span);
	std::mt19937 rng(1080);
	for (auto &b : frame)
		b = uint8_t(rng());
	GuardedBuffer src(span), dst(size_t(w) * h * 2);
	std::memcpy(src.data(), frame.data(), span);
	ASSERT_EQ(nv12_to_yuyv422(src.data(), dst.data(), w, h), 0);
	if (!zercam::test::ext_oracle_available())
		GTEST_SKIP() << "no numpy model in this build";
	auto model = zercam::test::ext_oracle("yuyv", frame, {w, h});
	ASSERT_TRUE(model);
	ASSERT_EQ(model->size(), dst.size());
	EXPECT_EQ(std::memcmp(dst.data(), model->data(), dst.size()), 0);
}

} // namespace

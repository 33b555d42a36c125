// The simulated encoder's mosaic core behind the command words and the slice-header writer: a
// decoder that stops at the first error reads its AVC CAVLC streams and rebuilds exactly the rec
// the core wrote, and the status counts what the rec holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/vov/video/alcodec/mosaic_stream.h"
#include "tests/vov/video/alcodec/zvpu_fixture.h"

namespace {

using alcodec_test::Decoded;
using alcodec_test::MosaicEncoder;
using alcodec_test::MosaicOptions;
using alcodec_test::MosaicPicture;
using alcodec_test::smooth;
using alcodec_test::Yuv;
using plat::sim::ZvpuConfig;

// 32x32 blocks of constant luma on the 32-pixel grid, moving left by one block a picture, over
// flat chroma: every DC level lands exactly.
Yuv blocks(int width, int height, int n)
{
	Yuv yuv(width, height);
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++) {
			uint32_t k = uint32_t(x / 32 + n) * 2654435761u ^ uint32_t(y / 32) * 40503u;
			yuv.y(x, y) = uint8_t(16 + (k >> 7) % 220);
		}
	for (int y = 0; y < yuv.ch(); y++)
		for (int x = 0; x < yuv.cw(); x++)
			yuv.c(x, y, 0) = yuv.c(x, y, 1) = 128;
	return yuv;
}

struct Coded {
	std::vector<MosaicPicture> pictures;
	std::vector<Yuv> sources;
	Decoded decoded;
};

class MosaicCoreTest : public alcodec_test::ZvpuTest {
protected:
	MosaicCoreTest()
	{
		use_device(
		        {.work = ZvpuConfig::Work::mosaic, .timing = ZvpuConfig::Timing::manual});
	}

	// Codes PICTURES pictures of CONTENT; SWAP_AT swaps the references of that picture on.
	Coded run(const MosaicOptions &options, int pictures, Yuv (*content)(int, int, int),
	          int swap_at = -1)
	{
		Coded out;
		MosaicEncoder encoder(device(), options);
		for (int n = 0; n < pictures; n++) {
			out.sources.push_back(content(options.width, options.height, n));
			out.pictures.push_back(
			        encoder.encode(out.sources.back(), swap_at >= 0 && n >= swap_at));
		}
		out.decoded =
		        alcodec_test::decode_avc(encoder.stream(), options.width, options.height);
		return out;
	}
};

// Where A and B first differ, for the failure message.
std::string first_difference(const Yuv &a, const Yuv &b)
{
	for (size_t i = 0; i < a.bytes.size() && i < b.bytes.size(); i++) {
		if (a.bytes[i] == b.bytes[i])
			continue;
		size_t luma = size_t(a.width * a.height);
		size_t plane = i < luma ? 0 : 1 + (i - luma) / size_t(a.cw() * a.ch());
		size_t at = plane == 0 ? i : (i - luma) % size_t(a.cw() * a.ch());
		size_t width = size_t(plane == 0 ? a.width : a.cw());
		return testing::PrintToString(std::vector<size_t>{plane, at % width, at / width}) +
		       ": " + std::to_string(a.bytes[i]) + " against " + std::to_string(b.bytes[i]);
	}
	return a.bytes.size() == b.bytes.size() ? "none" : "sizes";
}

// The decoder accepts every picture without a word and gives back the rec; the status's SSE is
// the rec's against the source.
void expect_decoded_as_rec(const Coded &run)
{
	for (size_t n = 0; n < run.pictures.size(); n++) {
		EXPECT_EQ(run.pictures[n].sse, run.pictures[n].rec.luma_sse(run.sources[n]))
		        << "picture " << n;
		EXPECT_FALSE(run.pictures[n].overflow) << "picture " << n;
	}
	if (!run.decoded.ran)
		return;
	EXPECT_EQ(run.decoded.status, 0);
	EXPECT_EQ(run.decoded.errors, "");
	ASSERT_EQ(run.decoded.frames.size(), run.pictures.size());
	for (size_t n = 0; n < run.pictures.size(); n++)
		EXPECT_TRUE(run.decoded.frames[n].bytes == run.pictures[n].rec.bytes)
		        << "picture " << n << " at (plane, x, y) "
		        << first_difference(run.decoded.frames[n], run.pictures[n].rec);
}

TEST_F(MosaicCoreTest, DecodersRebuildTheRecAtEverySize)
{
	struct Row {
		int width, height, slices, pictures, qp;
	};
	for (const Row &row : std::vector<Row>{
	             {1920, 1080, 1, 2, 30},
	             {1920, 1080, 3, 2, 26},
	             {1280, 720, 3, 3, 34},
	             {320, 240, 1, 4, 22},
	             {320, 240, 3, 4, 40},
	             {208, 120, 1, 4, 30},
	             {208, 120, 3, 4, 18},
	             {16, 8, 1, 3, 30},
	     }) {
		SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << ", "
		                                << row.slices << " slices, QP " << row.qp);
		expect_decoded_as_rec(run({.width = row.width,
		                           .height = row.height,
		                           .slices = row.slices,
		                           .qp = row.qp},
		                          row.pictures, smooth));
	}
}

// Blocks on the grid at a fine QP come back exactly, in I and in P pictures.
TEST_F(MosaicCoreTest, BlockFixtureDecodesToTheSource)
{
	Coded out = run({.width = 640, .height = 480, .slices = 1, .qp = 12}, 4, blocks);
	expect_decoded_as_rec(out);
	for (size_t n = 0; n < out.pictures.size(); n++) {
		EXPECT_TRUE(out.pictures[n].rec.bytes == out.sources[n].bytes)
		        << "picture " << n << " at (plane, x, y) "
		        << first_difference(out.pictures[n].rec, out.sources[n]);
		EXPECT_EQ(out.pictures[n].sse, 0u) << "picture " << n;
	}
}

// With two references a macroblock in two takes the older one: the decoder agrees only while
// the core reads each reference where the command words put it.
TEST_F(MosaicCoreTest, TwoReferencesAreBothReadWhereTheWordsSay)
{
	MosaicOptions options{.width = 64, .height = 48, .slices = 1, .qp = 24, .num_ref = 2};
	expect_decoded_as_rec(run(options, 5, smooth));

	Coded swapped = run(options, 5, smooth, 2);
	if (!swapped.decoded.ran)
		GTEST_SKIP() << "no decoder installed";
	ASSERT_EQ(swapped.decoded.frames.size(), 5u);
	for (size_t n = 0; n < 5; n++)
		EXPECT_EQ(swapped.decoded.frames[n].bytes == swapped.pictures[n].rec.bytes, n < 2)
		        << "picture " << n;
}

TEST_F(MosaicCoreTest, ChromaOffsetsDecode)
{
	for (auto [cb, cr] : {std::pair{5, -4}, std::pair{-12, 12}}) {
		SCOPED_TRACE(testing::Message() << "Cb " << cb << ", Cr " << cr);
		expect_decoded_as_rec(run({.width = 96,
		                           .height = 64,
		                           .slices = 2,
		                           .qp = 30,
		                           .cb_offset = cb,
		                           .cr_offset = cr},
		                          3, smooth));
	}
}

// The parameters the device takes for granted are those the library's parameter sets carry.
TEST_F(MosaicCoreTest, ImpliedRowsMatchTheParameterSets)
{
	for (auto [cb, cr] : {std::pair{0, 0}, std::pair{5, -4}, std::pair{-12, 12}}) {
		SCOPED_TRACE(testing::Message() << "Cb " << cb << ", Cr " << cr);
		MosaicOptions options{
		        .width = 64, .height = 32, .qp = 33, .cb_offset = cb, .cr_offset = cr};
		MosaicEncoder encoder(device(), options);
		encoder.encode(smooth(64, 32, 0));
		const alcodec_test::HdrChannel &channel = encoder.channel();
		auto flag = [](const alcodec_test::Trace &trace, const char *name) {
			return trace.has(name) ? trace[name] : 0;
		};
		char row[256];
		std::snprintf(
		        row, sizeof row,
		        "implied core 0: init_qp %lld slice_qp %d transform_8x8_mode_flag %lld "
		        "scaling_matrix_present_flag %lld chroma_qp_index_offset %lld "
		        "second_chroma_qp_index_offset %lld",
		        static_cast<long long>(26 + channel.pps["pic_init_qp_minus26"]), options.qp,
		        static_cast<long long>(flag(channel.pps, "transform_8x8_mode_flag")),
		        static_cast<long long>(
		                flag(channel.sps, "seq_scaling_matrix_present_flag") |
		                flag(channel.pps, "pic_scaling_matrix_present_flag")),
		        static_cast<long long>(channel.pps["chroma_qp_index_offset"]),
		        static_cast<long long>(
		                channel.pps.has("second_chroma_qp_index_offset")
		                        ? channel.pps["second_chroma_qp_index_offset"]
		                        : channel.pps["chroma_qp_index_offset"]));
		EXPECT_THAT(device().log().texts(), testing::Contains(std::string(row)));
	}
}

// A window too small for the slice: the core cuts the slice at its end and says so, and writes
// nothing beyond it.
TEST_F(MosaicCoreTest, SmallWindowIsCutAndReportedFull)
{
	MosaicEncoder encoder(device(), {.width = 128, .height = 64, .slices = 2, .room = 96});
	MosaicPicture picture = encoder.encode(smooth(128, 64, 0));
	EXPECT_TRUE(picture.overflow);
	EXPECT_THAT(picture.bytes, testing::Each(96u));
	EXPECT_TRUE(picture.outside_untouched);
}

} // namespace

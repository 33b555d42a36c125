// HEVC B pictures of the whole encoder library on the simulated encoder's mosaic core: each coding
// unit predicts from L0, L1 or both (zero motion, the unweighted average), and two decoders rebuild
// the recs the core wrote, shown in source order, for B runs of one to three pictures and for
// pyramids of three and seven.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vov/video/alcodec/lib_encode/b_gop_stream.h"
#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"
#include "tests/vov/video/alcodec/support/ffmpeg_header_trace.h"

namespace alcodec_test {
namespace {

constexpr int kHevcCodec = 1;

constexpr Gop kBSliceStreamGops[] = {
        {"1 B", kGopDefault, 1, 5, 2},
        {"2 B", kGopDefault, 2, 4, 2},
        {"3 B", kGopDefault, 3, 5, 3},
        {"pyramid of 3", kGopPyramid, 3, 5, 3},
        // Three levels of B pictures, each predicting from those above it.
        {"pyramid of 7", kGopPyramid, 7, 9, 7},
};

// Where each picture of STREAM stands in source order, in coding order, from the POCs of its
// slices as ffmpeg reads them (an IDR slice's is 0); empty without ffmpeg.
std::vector<size_t> b_slice_stream_source_ranks(const std::vector<uint8_t> &stream)
{
	if (!have_tool(kFfmpeg))
		return {};
	FfmpegStreamTrace trace = ffmpeg_stream_trace(stream, kHevcCodec);
	EXPECT_EQ(trace.error, "");
	std::vector<int64_t> pocs;
	for (const FfmpegUnitTrace &unit : trace.units)
		if (unit.title.find("Slice") != std::string::npos) {
			std::vector<int64_t> lsb = unit.all("slice_pic_order_cnt_lsb");
			pocs.push_back(lsb.empty() ? 0 : lsb.front());
		}
	return source_ranks_of(pocs);
}

class BSliceStreamTest : public BGopStreamRig {
protected:
	explicit BSliceStreamTest(BFaults faults = {}) : BGopStreamRig(faults) {}

	BCoded code(const Gop &gop)
	{
		return BGopStreamRig::code(channel(kHevcMain, kGopWidth, kGopHeight), gop,
		                           kHevcMinCu);
	}
	// Every GOP decodes to the recs in source order, and across them L0, L1 and bi-prediction
	// all occur.
	void expect_decoded_in_source_order();
};

// Coding units take L0, L1 and both in turn, so each occurs.
class RotatedBSliceStreamTest : public BSliceStreamTest {
protected:
	RotatedBSliceStreamTest() : BSliceStreamTest({.rotate = true}) {}
};

// The core reads each reference where the words put the other.
class SwappedReferenceStreamTest : public BSliceStreamTest {
protected:
	SwappedReferenceStreamTest() : BSliceStreamTest({.rotate = true, .swap = true}) {}
};

void BSliceStreamTest::expect_decoded_in_source_order()
{
	plat::sim::InterPredictions total;
	for (const Gop &gop : kBSliceStreamGops) {
		SCOPED_TRACE(gop.name);
		BCoded coded = code(gop);
		if (coded.made.recs.size() != size_t(gop.pictures))
			continue;
		for (const plat::sim::InterPredictions &picture : coded.predictions)
			total += picture;
		expect_b_pictures(coded, kHevcCodec, gop);
		// ffmpeg logs nothing at its error level, where a missing reference is named;
		// dec265 its frame count.
		std::string frames = "nFrames decoded: " + std::to_string(gop.pictures) + " ";
		for (auto [decoded, says] :
		     {std::pair{decode_ffmpeg(coded.stream, kHevcCodec, kGopWidth, kGopHeight),
		                std::string()},
		      std::pair{decode_dec265(coded.stream, kGopWidth, kGopHeight), frames}}) {
			if (decoded.ran) {
				EXPECT_EQ(decoded.status, 0) << decoded.errors;
				if (says.empty()) {
					EXPECT_EQ(decoded.errors, "");
				} else {
					EXPECT_THAT(decoded.errors, testing::StartsWith(says));
				}
			}
			expect_recs_in_source_order(decoded, coded);
		}
	}
	EXPECT_GT(total.a, 0u);
	EXPECT_GT(total.b, 0u);
	EXPECT_GT(total.both, 0u);
}

TEST_F(BSliceStreamTest, DecodersRebuildTheRecsInSourceOrder)
{
	expect_decoded_in_source_order();
}

TEST_F(RotatedBSliceStreamTest, EveryPredictionDecodesToTheRec)
{
	expect_decoded_in_source_order();
}

// Both decoders rebuild every picture coded before the first that predicts from reference B, and
// neither rebuilds that one.
TEST_F(SwappedReferenceStreamTest, DecodersDivergeAtTheFirstPictureUsingReferenceB)
{
	for (const Gop &gop : {kBSliceStreamGops[0], kBSliceStreamGops[3], kBSliceStreamGops[4]}) {
		SCOPED_TRACE(gop.name);
		BCoded coded = code(gop);
		if (coded.made.recs.size() != size_t(gop.pictures))
			continue;
		size_t first = first_picture_using_reference_b(coded);
		ASSERT_LT(first, coded.predictions.size());
		std::vector<size_t> ranks = b_slice_stream_source_ranks(coded.stream);
		if (ranks.empty())
			continue;
		ASSERT_EQ(ranks.size(), coded.predictions.size());
		for (const Decoded &decoded :
		     {decode_ffmpeg(coded.stream, kHevcCodec, kGopWidth, kGopHeight),
		      decode_dec265(coded.stream, kGopWidth, kGopHeight)})
			expect_diverges_at(decoded, coded, ranks, first);
	}
}

} // namespace
} // namespace alcodec_test

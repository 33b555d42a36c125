// AVC B pictures of the whole encoder library on the simulated encoder's mosaic core, in Main with
// CAVLC and CABAC and in High: each macroblock is B_L0_16x16, B_L1_16x16 or B_Bi_16x16 (zero
// motion, the unweighted average), and ffmpeg rebuilds the recs the core wrote, shown in source
// order, for B runs of one to three pictures and for pyramids of three and seven with their prefix
// units.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/vov/video/alcodec/lib_encode/b_gop_stream.h"
#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"
#include "tests/vov/video/alcodec/support/ffmpeg_header_trace.h"

namespace alcodec_test {
namespace {

constexpr int kAvcCodec = 0;
constexpr uint32_t kAvcHigh = 100;

constexpr Gop kGops[] = {
        {"1 B", kGopDefault, 1, 5, 2},
        {"2 B", kGopDefault, 2, 4, 2},
        {"pyramid of 3", kGopPyramid, 3, 5, 3},
        {"3 B", kGopDefault, 3, 5, 3},
        // Three levels of B pictures, each predicting from those above it.
        {"pyramid of 7", kGopPyramid, 7, 9, 7},
};

// The profile and entropy mode of a channel; High's macroblocks say they take no 8x8 transform.
struct Entropy {
	const char *name;
	uint32_t profile;
	uint8_t mode;
};
constexpr Entropy kEntropies[] = {
        {"Main, CAVLC", kAvcMain, 0},
        {"Main, CABAC", kAvcMain, 1},
        {"High, CABAC", kAvcHigh, 1},
};

// Where each picture of STREAM stands in source order, in coding order, from the POCs of its
// slices as ffmpeg reads them; empty without ffmpeg. Every picture is one slice.
std::vector<size_t> source_ranks(const std::vector<uint8_t> &stream)
{
	if (!have_tool(kFfmpeg))
		return {};
	FfmpegStreamTrace trace = ffmpeg_stream_trace(stream, kAvcCodec);
	EXPECT_EQ(trace.error, "");
	std::vector<int64_t> pocs;
	for (const FfmpegUnitTrace &unit : trace.units) {
		std::vector<int64_t> lsb = unit.all("pic_order_cnt_lsb");
		if (!lsb.empty())
			pocs.push_back(lsb.front());
	}
	return source_ranks_of(pocs);
}

class AvcBSliceStreamTest : public BGopStreamRig {
protected:
	explicit AvcBSliceStreamTest(BFaults faults = {}) : BGopStreamRig(faults) {}

	BCoded code(const Gop &gop, Entropy entropy);
	// Every GOP in both entropy modes decodes to the recs in source order, and across them
	// L0, L1 and bi-prediction all occur.
	void expect_decoded_in_source_order();
};

// Macroblocks take L0, L1 and both in turn, so each occurs.
class RotatedAvcBSliceStreamTest : public AvcBSliceStreamTest {
protected:
	RotatedAvcBSliceStreamTest() : AvcBSliceStreamTest({.rotate = true}) {}
};

// The core reads each reference where the words put the other.
class SwappedAvcReferenceStreamTest : public AvcBSliceStreamTest {
protected:
	SwappedAvcReferenceStreamTest() : AvcBSliceStreamTest({.rotate = true, .swap = true}) {}
};

BCoded AvcBSliceStreamTest::code(const Gop &gop, Entropy entropy)
{
	TEncSettings settings = channel(entropy.profile, kGopWidth, kGopHeight);
	settings.tChParam[0].eEntropyMode = entropy.mode;
	return BGopStreamRig::code(settings, gop, kMacroblock);
}

void AvcBSliceStreamTest::expect_decoded_in_source_order()
{
	plat::sim::InterPredictions total;
	for (const Entropy &entropy : kEntropies)
		for (const Gop &gop : kGops) {
			SCOPED_TRACE(testing::Message() << entropy.name << ", " << gop.name);
			BCoded coded = code(gop, entropy);
			if (coded.made.recs.size() != size_t(gop.pictures))
				continue;
			for (const plat::sim::InterPredictions &picture : coded.predictions)
				total += picture;
			expect_b_pictures(coded, kAvcCodec, gop);
			// ffmpeg logs nothing at its error level, where a missing reference is
			// named.
			Decoded decoded =
			        decode_ffmpeg(coded.stream, kAvcCodec, kGopWidth, kGopHeight);
			if (decoded.ran) {
				EXPECT_EQ(decoded.status, 0) << decoded.errors;
				EXPECT_EQ(decoded.errors, "");
			}
			expect_recs_in_source_order(decoded, coded);
		}
	EXPECT_GT(total.a, 0u);
	EXPECT_GT(total.b, 0u);
	EXPECT_GT(total.both, 0u);
}

TEST_F(AvcBSliceStreamTest, DecoderRebuildsTheRecsInSourceOrder)
{
	expect_decoded_in_source_order();
}

TEST_F(RotatedAvcBSliceStreamTest, EveryPredictionDecodesToTheRec)
{
	expect_decoded_in_source_order();
}

// ffmpeg rebuilds every picture coded before the first that predicts from reference B, and not
// that one.
TEST_F(SwappedAvcReferenceStreamTest, DecoderDivergesAtTheFirstPictureUsingReferenceB)
{
	for (const Entropy &entropy : kEntropies)
		for (const Gop &gop : {kGops[0], kGops[2]}) {
			SCOPED_TRACE(testing::Message() << entropy.name << ", " << gop.name);
			BCoded coded = code(gop, entropy);
			if (coded.made.recs.size() != size_t(gop.pictures))
				continue;
			size_t first = first_picture_using_reference_b(coded);
			ASSERT_LT(first, coded.predictions.size());
			std::vector<size_t> ranks = source_ranks(coded.stream);
			if (ranks.empty())
				continue;
			ASSERT_EQ(ranks.size(), coded.predictions.size());
			expect_diverges_at(
			        decode_ffmpeg(coded.stream, kAvcCodec, kGopWidth, kGopHeight),
			        coded, ranks, first);
		}
}

} // namespace
} // namespace alcodec_test

// B pictures of the whole encoder library on the simulated encoder's mosaic core, in HEVC and in
// AVC (Main with CAVLC and CABAC, and High): each coding unit or macroblock predicts from L0, L1
// or both (zero motion, the unweighted average), and the codec's decoders rebuild the recs the
// core wrote, shown in source order, for B runs of one to three pictures and for pyramids of three
// and seven (AVC's with their prefix units).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/vov/video/alcodec/lib_encode/b_gop_stream.h"
#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"
#include "tests/vov/video/alcodec/support/ffmpeg_header_trace.h"

namespace alcodec_test {
namespace {

constexpr int kAvcCodec = 0;
constexpr int kHevcCodec = 1;
constexpr uint32_t kAvcHigh = 100;

constexpr Gop kBGops[] = {
        {"1 B", kGopDefault, 1, 5, 2},
        {"2 B", kGopDefault, 2, 4, 2},
        {"3 B", kGopDefault, 3, 5, 3},
        {"pyramid of 3", kGopPyramid, 3, 5, 3},
        // Three levels of B pictures, each predicting from those above it.
        {"pyramid of 7", kGopPyramid, 7, 9, 7},
};

// A channel's profile and, where the codec has a choice, its entropy mode; High's macroblocks say
// they take no 8x8 transform.
struct BChannel {
	const char *name;
	uint32_t profile;
	std::optional<uint8_t> entropy_mode;
};

// The decoders that read the B streams.
enum class BDecoder { Ffmpeg, Dec265 };

// A codec's B streams: the channels coding them, the GOPs whose first picture using reference B
// the decoders are held to, and the decoders that read them.
struct BCodec {
	const char *name;
	int codec;
	int align;
	std::span<const BChannel> channels;
	std::span<const Gop> diverging_gops;
	std::span<const BDecoder> decoders;
};

constexpr BChannel kHevcBChannels[] = {{"Main", kHevcMain, std::nullopt}};
constexpr BChannel kAvcBChannels[] = {
        {"Main, CAVLC", kAvcMain, 0},
        {"Main, CABAC", kAvcMain, 1},
        {"High, CABAC", kAvcHigh, 1},
};
constexpr Gop kHevcDivergingGops[] = {kBGops[0], kBGops[3], kBGops[4]};
constexpr Gop kAvcDivergingGops[] = {kBGops[0], kBGops[3]};
constexpr BDecoder kHevcDecoders[] = {BDecoder::Ffmpeg, BDecoder::Dec265};
constexpr BDecoder kAvcDecoders[] = {BDecoder::Ffmpeg};

constexpr BCodec kBCodecs[] = {
        {"HEVC", kHevcCodec, kHevcMinCu, kHevcBChannels, kHevcDivergingGops, kHevcDecoders},
        {"AVC", kAvcCodec, kMacroblock, kAvcBChannels, kAvcDivergingGops, kAvcDecoders},
};

Decoded decode_b_stream(BDecoder decoder, const std::vector<uint8_t> &stream, int codec)
{
	if (decoder == BDecoder::Dec265)
		return decode_dec265(stream, kGopWidth, kGopHeight);
	return decode_ffmpeg(stream, codec, kGopWidth, kGopHeight);
}

// DECODED, where DECODER ran, ended cleanly on GOP's pictures: ffmpeg logs nothing at its error
// level, where a missing reference is named; dec265 its frame count.
void expect_clean_decode(BDecoder decoder, const Decoded &decoded, const Gop &gop)
{
	if (!decoded.ran)
		return;
	EXPECT_EQ(decoded.status, 0) << decoded.errors;
	if (decoder == BDecoder::Dec265) {
		EXPECT_THAT(decoded.errors,
		            testing::StartsWith("nFrames decoded: " + std::to_string(gop.pictures) +
		                                " "));
	} else {
		EXPECT_EQ(decoded.errors, "");
	}
}

// Where each picture of STREAM stands in source order, in coding order, from the POCs of its
// slices as ffmpeg reads them (an HEVC IDR slice names none: it is 0); empty without ffmpeg.
// Every picture is one slice.
std::vector<size_t> b_stream_source_ranks(const std::vector<uint8_t> &stream, int codec)
{
	if (!have_tool(kFfmpeg))
		return {};
	FfmpegStreamTrace trace = ffmpeg_stream_trace(stream, codec);
	EXPECT_EQ(trace.error, "");
	const char *poc_lsb = codec == kHevcCodec ? "slice_pic_order_cnt_lsb" : "pic_order_cnt_lsb";
	std::vector<int64_t> pocs;
	for (const FfmpegUnitTrace &unit : trace.units) {
		std::vector<int64_t> lsb = unit.all(poc_lsb);
		if (!lsb.empty())
			pocs.push_back(lsb.front());
		else if (unit.title.find("Slice") != std::string::npos)
			pocs.push_back(0);
	}
	return source_ranks_of(pocs);
}

class BSliceStreamTest : public BGopStreamRig, public testing::WithParamInterface<BCodec> {
protected:
	explicit BSliceStreamTest(BFaults faults = {}) : BGopStreamRig(faults) {}

	BCoded code(const Gop &gop, const BChannel &coding);
	// Every GOP on every channel decodes to the recs in source order, and across them L0, L1
	// and bi-prediction all occur.
	void expect_decoded_in_source_order();
};

// Blocks take L0, L1 and both in turn, so each occurs.
class RotatedBSliceStreamTest : public BSliceStreamTest {
protected:
	RotatedBSliceStreamTest() : BSliceStreamTest({.rotate = true}) {}
};

// The core reads each reference where the words put the other.
class SwappedReferenceStreamTest : public BSliceStreamTest {
protected:
	SwappedReferenceStreamTest() : BSliceStreamTest({.rotate = true, .swap = true}) {}
};

BCoded BSliceStreamTest::code(const Gop &gop, const BChannel &coding)
{
	TEncSettings settings = channel(coding.profile, kGopWidth, kGopHeight);
	if (coding.entropy_mode)
		settings.tChParam[0].eEntropyMode = *coding.entropy_mode;
	return BGopStreamRig::code(settings, gop, GetParam().align);
}

void BSliceStreamTest::expect_decoded_in_source_order()
{
	const BCodec &codec = GetParam();
	plat::sim::InterPredictions total;
	for (const BChannel &channel : codec.channels)
		for (const Gop &gop : kBGops) {
			SCOPED_TRACE(testing::Message() << channel.name << ", " << gop.name);
			BCoded coded = code(gop, channel);
			if (coded.made.recs.size() != size_t(gop.pictures))
				continue;
			for (const plat::sim::InterPredictions &picture : coded.predictions)
				total += picture;
			expect_b_pictures(coded, codec.codec, gop);
			for (BDecoder decoder : codec.decoders) {
				Decoded decoded =
				        decode_b_stream(decoder, coded.stream, codec.codec);
				expect_clean_decode(decoder, decoded, gop);
				expect_recs_in_source_order(decoded, coded);
			}
		}
	EXPECT_GT(total.a, 0u);
	EXPECT_GT(total.b, 0u);
	EXPECT_GT(total.both, 0u);
}

TEST_P(BSliceStreamTest, DecodersRebuildTheRecsInSourceOrder)
{
	expect_decoded_in_source_order();
}

TEST_P(RotatedBSliceStreamTest, EveryPredictionDecodesToTheRec)
{
	expect_decoded_in_source_order();
}

// Every decoder rebuilds every picture coded before the first that predicts from reference B, and
// none rebuilds that one.
TEST_P(SwappedReferenceStreamTest, DecodersDivergeAtTheFirstPictureUsingReferenceB)
{
	const BCodec &codec = GetParam();
	for (const BChannel &channel : codec.channels)
		for (const Gop &gop : codec.diverging_gops) {
			SCOPED_TRACE(testing::Message() << channel.name << ", " << gop.name);
			BCoded coded = code(gop, channel);
			if (coded.made.recs.size() != size_t(gop.pictures))
				continue;
			size_t first = first_picture_using_reference_b(coded);
			ASSERT_LT(first, coded.predictions.size());
			std::vector<size_t> ranks =
			        b_stream_source_ranks(coded.stream, codec.codec);
			if (ranks.empty())
				continue;
			ASSERT_EQ(ranks.size(), coded.predictions.size());
			for (BDecoder decoder : codec.decoders)
				expect_diverges_at(
				        decode_b_stream(decoder, coded.stream, codec.codec), coded,
				        ranks, first);
		}
}

std::string b_codec_name(const testing::TestParamInfo<BCodec> &info)
{
	return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Codecs, BSliceStreamTest, testing::ValuesIn(kBCodecs), b_codec_name);
INSTANTIATE_TEST_SUITE_P(Codecs, RotatedBSliceStreamTest, testing::ValuesIn(kBCodecs),
                         b_codec_name);
INSTANTIATE_TEST_SUITE_P(Codecs, SwappedReferenceStreamTest, testing::ValuesIn(kBCodecs),
                         b_codec_name);

} // namespace
} // namespace alcodec_test

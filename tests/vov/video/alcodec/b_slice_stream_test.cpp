// HEVC B pictures of the whole encoder library on the simulated encoder's mosaic core: each coding
// unit predicts from L0, L1 or both (zero motion, the unweighted average), and two decoders rebuild
// the recs the core wrote, shown in source order, for B runs of one to three pictures and for
// pyramids of three and seven.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/vov/video/alcodec/b_gop_stream.h"
#include "tests/vov/video/alcodec/ffmpeg_header_trace.h"
#include "tests/vov/video/alcodec/library_stream_rig.h"

namespace alcodec_test {
namespace {

constexpr int kWidth = 192;
constexpr int kHeight = 128;
constexpr int kHevcCodec = 1;

constexpr Gop kGops[] = {
        {"1 B", kGopDefault, 1, 5, 2},
        {"2 B", kGopDefault, 2, 4, 2},
        {"3 B", kGopDefault, 3, 5, 3},
        {"pyramid of 3", kGopPyramid, 3, 5, 3},
        // Three levels of B pictures, each predicting from those above it.
        {"pyramid of 7", kGopPyramid, 7, 9, 7},
};

// Where each picture of STREAM stands in source order, in coding order, from the POCs of its
// slices as ffmpeg reads them (an IDR slice's is 0); empty without ffmpeg.
std::vector<size_t> source_ranks(const std::vector<uint8_t> &stream)
{
	if (!*ffmpeg_path())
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

class BSliceStreamTest : public LibraryStreamRig {
protected:
	explicit BSliceStreamTest(BFaults faults = {}) : LibraryStreamRig(b_gop_config(faults)) {}

	BCoded code(const Gop &gop);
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

BCoded BSliceStreamTest::code(const Gop &gop)
{
	TEncSettings settings = channel(kHevcMain, kWidth, kHeight);
	TGopParam &param = settings.tChParam[0].tGopParam;
	param.eMode = gop.mode;
	param.uNumB = gop.num_b;
	// A pyramid's GOP holds whole pyramids.
	param.uGopLength = uint16_t(2 * (gop.num_b + 1) + 1);
	BCoded coded;
	coded.sources = smooth_pictures(kWidth, kHeight, gop.pictures);
	size_t jobs = device().predictions().size();
	coded.made = make(settings, coded.sources, kHevcMinCu);
	EXPECT_EQ(coded.made.errors, 0u);
	EXPECT_EQ(coded.made.recs.size(), size_t(gop.pictures));
	EXPECT_THAT(device().violations(), testing::IsEmpty());
	std::vector<plat::sim::InterPredictions> all = device().predictions();
	coded.predictions.assign(all.begin() + std::ptrdiff_t(jobs), all.end());
	EXPECT_EQ(coded.predictions.size(), size_t(gop.pictures));
	coded.stream = gather(coded.made.streams);
	return coded;
}

void BSliceStreamTest::expect_decoded_in_source_order()
{
	plat::sim::InterPredictions total;
	for (const Gop &gop : kGops) {
		SCOPED_TRACE(gop.name);
		BCoded coded = code(gop);
		if (coded.made.recs.size() != size_t(gop.pictures))
			continue;
		for (const plat::sim::InterPredictions &picture : coded.predictions)
			total += picture;
		std::vector<Yuv> recs = recs_by_poc(coded.made, kWidth, kHeight);
		Probed probed = probe_ffprobe(coded.stream, kHevcCodec);
		if (probed.ran) {
			EXPECT_EQ(probed.status, 0) << probed.json;
			size_t b_pictures = 0;
			for (size_t at = 0; (at = probed.json.find("\"pict_type\": \"B\"", at)) !=
			                    std::string::npos;
			     at++)
				b_pictures++;
			EXPECT_EQ(b_pictures, size_t(gop.b_pictures)) << probed.json;
		}
		// ffmpeg logs nothing at its error level, where a missing reference is named;
		// dec265 its frame count.
		std::string frames = "nFrames decoded: " + std::to_string(gop.pictures) + " ";
		for (auto [decoded, says] :
		     {std::pair{decode_ffmpeg(coded.stream, kHevcCodec, kWidth, kHeight),
		                std::string()},
		      std::pair{decode_dec265(coded.stream, kWidth, kHeight), frames}}) {
			if (!decoded.ran)
				continue;
			EXPECT_EQ(decoded.status, 0) << decoded.errors;
			if (says.empty()) {
				EXPECT_EQ(decoded.errors, "");
			} else {
				EXPECT_THAT(decoded.errors, testing::StartsWith(says));
			}
			ASSERT_EQ(decoded.frames.size(), recs.size());
			for (size_t n = 0; n < recs.size(); n++) {
				EXPECT_TRUE(decoded.frames[n].bytes == recs[n].bytes)
				        << "picture " << n;
				for (size_t m = 0; m < coded.sources.size(); m++) {
					if (m == n)
						continue;
					EXPECT_LT(sad(decoded.frames[n], coded.sources[n]),
					          sad(decoded.frames[n], coded.sources[m]))
					        << "picture " << n << " shown in place of " << m;
				}
			}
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
	for (const Gop &gop : {kGops[0], kGops[3], kGops[4]}) {
		SCOPED_TRACE(gop.name);
		BCoded coded = code(gop);
		if (coded.made.recs.size() != size_t(gop.pictures))
			continue;
		auto uses_b = [](const plat::sim::InterPredictions &picture) {
			return picture.b + picture.both > 0;
		};
		size_t first = size_t(
		        std::find_if(coded.predictions.begin(), coded.predictions.end(), uses_b) -
		        coded.predictions.begin());
		ASSERT_LT(first, coded.predictions.size());
		std::vector<size_t> ranks = source_ranks(coded.stream);
		if (ranks.empty())
			continue;
		ASSERT_EQ(ranks.size(), coded.predictions.size());
		std::vector<Yuv> recs = recs_by_poc(coded.made, kWidth, kHeight);
		for (const Decoded &decoded :
		     {decode_ffmpeg(coded.stream, kHevcCodec, kWidth, kHeight),
		      decode_dec265(coded.stream, kWidth, kHeight)}) {
			if (!decoded.ran)
				continue;
			ASSERT_EQ(decoded.frames.size(), coded.made.recs.size());
			for (size_t n = 0; n <= first; n++)
				EXPECT_EQ(decoded.frames[ranks[n]].bytes == recs[ranks[n]].bytes,
				          n < first)
				        << "picture " << n << " in coding order";
		}
	}
}

} // namespace
} // namespace alcodec_test

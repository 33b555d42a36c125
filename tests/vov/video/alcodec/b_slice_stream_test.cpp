// HEVC B pictures of the whole encoder library on the simulated encoder's mosaic core: each coding
// unit predicts from L0, L1 or both (zero motion, the unweighted average), and two decoders rebuild
// the recs the core wrote, shown in source order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "tests/vov/video/alcodec/library_stream_rig.h"

namespace alcodec_test {
namespace {

constexpr int kWidth = 192;
constexpr int kHeight = 128;
constexpr int kPictures = 5;
constexpr int kHevcCodec = 1;

plat::sim::ZvpuConfig config(bool rotate)
{
	plat::sim::ZvpuConfig config = mosaic_config();
	config.implied.hevc_rotate_b = rotate;
	return config;
}

// Coding units choose by SAD.
class BSliceStreamTest : public LibraryStreamRig {
protected:
	explicit BSliceStreamTest(bool rotate = false) : LibraryStreamRig(config(rotate)) {}

	void expect_decoded_in_source_order();
};

// Coding units take L0, L1 and both in turn, so each occurs.
class RotatedBSliceStreamTest : public BSliceStreamTest {
protected:
	RotatedBSliceStreamTest() : BSliceStreamTest(true) {}
};

uint64_t sad(const Yuv &a, const Yuv &b)
{
	uint64_t sum = 0;
	for (size_t i = 0; i < a.bytes.size(); i++)
		sum += uint64_t(std::abs(a.bytes[i] - b.bytes[i]));
	return sum;
}

// The recs of MADE in order of their POCs.
std::vector<Yuv> recs_by_poc(const Made &made)
{
	std::vector<size_t> order(made.recs.size());
	std::iota(order.begin(), order.end(), 0);
	std::sort(order.begin(), order.end(),
	          [&](size_t a, size_t b) { return made.pocs[a] < made.pocs[b]; });
	std::vector<Yuv> recs;
	for (size_t n : order)
		recs.push_back(crop(made.recs[n], kWidth, kHeight));
	return recs;
}

// ffmpeg and dec265 decode the stream to the recs by POC, each picture nearest its own source.
void BSliceStreamTest::expect_decoded_in_source_order()
{
	TEncSettings settings = channel(kHevcMain, kWidth, kHeight);
	settings.tChParam[0].tGopParam.uNumB = 1;
	std::vector<Yuv> sources = smooth_pictures(kWidth, kHeight, kPictures);
	Made made = make(settings, sources, kHevcMinCu);
	EXPECT_EQ(made.errors, 0u);
	ASSERT_EQ(made.recs.size(), size_t(kPictures));
	EXPECT_THAT(device().violations(), testing::IsEmpty());
	std::vector<Yuv> recs = recs_by_poc(made);
	std::vector<uint8_t> stream = gather(made.streams);
	Probed probed = probe_ffprobe(stream, kHevcCodec);
	if (probed.ran) {
		EXPECT_EQ(probed.status, 0) << probed.json;
		size_t b_pictures = 0;
		for (size_t at = 0;
		     (at = probed.json.find("\"pict_type\": \"B\"", at)) != std::string::npos; at++)
			b_pictures++;
		EXPECT_EQ(b_pictures, size_t(kPictures / 2)) << probed.json;
	}
	// ffmpeg says nothing, dec265 its frame count.
	for (auto [decoded, says] :
	     {std::pair{decode_ffmpeg(stream, kHevcCodec, kWidth, kHeight), ""},
	      std::pair{decode_dec265(stream, kWidth, kHeight), "nFrames decoded: 5 "}}) {
		if (!decoded.ran)
			continue;
		EXPECT_EQ(decoded.status, 0) << decoded.errors;
		if (*says) {
			EXPECT_THAT(decoded.errors, testing::StartsWith(says));
		} else {
			EXPECT_EQ(decoded.errors, "");
		}
		ASSERT_EQ(decoded.frames.size(), recs.size());
		for (size_t n = 0; n < recs.size(); n++) {
			EXPECT_TRUE(decoded.frames[n].bytes == recs[n].bytes) << "picture " << n;
			for (size_t m = 0; m < sources.size(); m++) {
				if (m == n)
					continue;
				EXPECT_LT(sad(decoded.frames[n], sources[n]),
				          sad(decoded.frames[n], sources[m]))
				        << "picture " << n << " shown in place of " << m;
			}
		}
	}
}

TEST_F(BSliceStreamTest, DecodersRebuildTheRecsInSourceOrder)
{
	expect_decoded_in_source_order();
}

TEST_F(RotatedBSliceStreamTest, EveryPredictionDecodesToTheRec)
{
	expect_decoded_in_source_order();
}

} // namespace
} // namespace alcodec_test

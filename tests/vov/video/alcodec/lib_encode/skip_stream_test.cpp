// Pictures the rate control skips: a channel whose pictures come out far larger than its rate
// (the device's size model pads each slice) replaces P pictures by its pre-coded skipped picture,
// and a decoder that stops at the first error rebuilds every rec, a skipped picture's being its
// reference's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"

namespace alcodec_test {
namespace {

// The rate control may skip pictures.
constexpr uint32_t kRcSkip = 8;
constexpr uint32_t kRcCbr = 1;

plat::sim::ZvpuConfig padded_mosaic()
{
	plat::sim::ZvpuConfig config = mosaic_config();
	config.size_model = {.enabled = true, .scale = 8};
	return config;
}

class SkipStreamTest : public LibraryStreamRig {
protected:
	SkipStreamTest() : LibraryStreamRig(padded_mosaic()) {}
};

TEST_F(SkipStreamTest, SkippedPicturesDecodeToTheirReferences)
{
	constexpr int kWidth = 128;
	constexpr int kHeight = 64;
	constexpr int kPictures = 6;
	for (const DecodableCodec &c : kDecodableCodecs) {
		SCOPED_TRACE(c.name);
		TEncSettings settings = channel(c.profile, kWidth, kHeight);
		TRCParam &rc = settings.tChParam[0].tRCParam;
		rc.eRCMode = kRcCbr;
		rc.eOptions |= kRcSkip;
		rc.uTargetBitRate = rc.uMaxBitRate = 5000;
		const std::vector<Yuv> sources = smooth_pictures(kWidth, kHeight, kPictures);
		Made made = make(settings, sources, c.align);
		ASSERT_EQ(made.recs.size(), size_t(kPictures));
		int skipped = 0;
		for (int n = 1; n < kPictures; n++)
			skipped += made.recs[size_t(n)].bytes == made.recs[size_t(n - 1)].bytes;
		EXPECT_GT(skipped, 0);
		expect_decoded_as_recs(made, c.profile == kHevcMain ? 1 : 0, kWidth, kHeight);
	}
	EXPECT_THAT(device().violations(), testing::IsEmpty());
}

} // namespace
} // namespace alcodec_test

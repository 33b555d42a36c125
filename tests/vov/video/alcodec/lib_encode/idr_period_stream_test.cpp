// A channel with an IDR period: ffprobe finds a key I picture at each period's start and P
// pictures between, in both codecs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"

namespace alcodec_test {
namespace {

using IdrPeriodStreamTest = LibraryStreamRig;

TEST_F(IdrPeriodStreamTest, FfprobeFindsAKeyPictureAtEachPeriodsStart)
{
	constexpr int kWidth = 64;
	constexpr int kHeight = 64;
	constexpr int kPeriod = 3;
	constexpr int kPictures = 7;
	std::string want = "\"frames\":[";
	for (int n = 0; n < kPictures; n++) {
		const bool idr = n % kPeriod == 0;
		want += std::string(n ? "," : "") + "{\"key_frame\":" + (idr ? "1" : "0") +
		        ",\"pict_type\":\"" + (idr ? "I" : "P") + "\"}";
	}
	want += "]";
	for (const DecodableCodec &c : kDecodableCodecs) {
		SCOPED_TRACE(c.name);
		TEncSettings settings = channel(c.profile, kWidth, kHeight);
		TGopParam &gop = settings.tChParam[0].tGopParam;
		// Both lengths get the same value, so every group of pictures opens with an IDR picture.
		gop.uGopLength = kPeriod;
		gop.uFreqIDR = kPeriod;
		Made made = make(settings, smooth_pictures(kWidth, kHeight, kPictures), c.align);
		EXPECT_EQ(made.errors, 0u);
		Probed probed = probe_ffprobe(gather(made.streams), c.profile == kHevcMain ? 1 : 0);
		if (!probed.ran)
			continue;
		EXPECT_EQ(probed.status, 0) << probed.json;
		// Dropping whitespace makes the comparison independent of how ffprobe indents its JSON.
		// The cast is needed because isspace is undefined for negative char values.
		std::string compact;
		std::copy_if(probed.json.begin(), probed.json.end(), std::back_inserter(compact),
		             [](char ch) { return !std::isspace(static_cast<unsigned char>(ch)); });
		EXPECT_THAT(compact, testing::HasSubstr(want));
	}
}

} // namespace
} // namespace alcodec_test

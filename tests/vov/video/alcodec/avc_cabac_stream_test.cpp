// AVC CABAC streams of the whole encoder library on the simulated encoder's mosaic core: for every
// initialisation table, in Main and High, with one slice or several, a decoder that stops at the
// first error rebuilds exactly the rec the core wrote, and the rec is the one the same pictures
// give in CAVLC, as the core makes the same choices in both entropy modes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tests/vov/video/alcodec/library_stream_rig.h"

namespace alcodec_test {
namespace {

constexpr uint32_t kAvcHigh = 100;

using AvcCabacStreamTest = LibraryStreamRig;

TEST_F(AvcCabacStreamTest, EveryInitTableDecodesToTheCavlcRecs)
{
	constexpr int kWidth = 192;
	constexpr int kHeight = 128;
	constexpr int kPictures = 3;
	struct Case {
		const char *name;
		uint32_t profile;
		uint8_t cabac_init_idc;
		uint16_t slices;
	} cases[] = {
	        {"Main, cabac_init_idc 0", kAvcMain, 0, 1},
	        {"Main, cabac_init_idc 1", kAvcMain, 1, 1},
	        {"Main, cabac_init_idc 2", kAvcMain, 2, 1},
	        // Every macroblock says it takes no 8x8 transform.
	        {"High, cabac_init_idc 0", kAvcHigh, 0, 1},
	        {"High, cabac_init_idc 2, 3 slices", kAvcHigh, 2, 3},
	        // The first row of each slice has no neighbours above.
	        {"Main, cabac_init_idc 1, 3 slices", kAvcMain, 1, 3},
	};
	const std::vector<Yuv> sources = smooth_pictures(kWidth, kHeight, kPictures);
	// The CAVLC recs by slice count.
	std::map<uint16_t, std::vector<Yuv>> cavlc;
	for (uint16_t slices : {1, 3}) {
		TEncSettings settings = channel(kAvcBaseline, kWidth, kHeight);
		settings.tChParam[0].uNumSlices = slices;
		cavlc.emplace(slices, make(settings, sources, kMacroblock).recs);
		ASSERT_EQ(cavlc.at(slices).size(), size_t(kPictures));
	}
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TEncSettings settings = channel(c.profile, kWidth, kHeight);
		// Flat lists: the recs are those of the flat CAVLC channel.
		settings.eScalingList = 0;
		TEncChanParam &ch = settings.tChParam[0];
		ASSERT_EQ(ch.eEntropyMode, 1u);
		ch.uCabacInitIdc = c.cabac_init_idc;
		ch.uNumSlices = c.slices;
		Made made = make(settings, sources, kMacroblock);
		EXPECT_EQ(made.errors, 0u);
		ASSERT_EQ(made.recs.size(), size_t(kPictures));
		for (size_t n = 0; n < made.recs.size(); n++)
			EXPECT_TRUE(made.recs[n].bytes == cavlc.at(c.slices)[n].bytes)
			        << "picture " << n;
		expect_decoded_as_recs(made, 0, kWidth, kHeight);
	}
	EXPECT_THAT(device().violations(), testing::IsEmpty());
}

} // namespace
} // namespace alcodec_test

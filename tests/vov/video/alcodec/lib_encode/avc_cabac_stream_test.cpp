// AVC CABAC streams of the whole encoder library on the simulated encoder's mosaic core: for every
// initialisation table, in Main and High (flat, default or custom scaling lists), with one slice or
// several, a decoder that stops at the first error rebuilds exactly the rec the core wrote, and
// the rec is the one the same pictures give in CAVLC, as the core makes the same choices in both
// entropy modes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"

namespace alcodec_test {
namespace {

constexpr uint32_t kAvcCabacStreamAvcHigh = 100;
constexpr uint32_t kFlatLists = 0;
constexpr uint32_t kDefaultLists = 1;
constexpr uint32_t kCustomLists = 2;

constexpr uint32_t kConstantQp = 0;
// Low enough for levels of several bits.
constexpr int16_t kQp = 12;

// The settings of a WIDTH x HEIGHT channel of PROFILE in SLICES slices weighting its levels by
// LISTS, at a constant QP: a rate control would give the two entropy modes, whose pictures differ
// in size, different QPs.
TEncSettings channel_of(uint32_t profile, int width, int height, uint16_t slices, uint32_t lists)
{
	TEncSettings settings = channel(profile, width, height);
	settings.tChParam[0].uNumSlices = slices;
	settings.tChParam[0].tRCParam.eRCMode = kConstantQp;
	settings.tChParam[0].tRCParam.iInitialQP = kQp;
	if (lists == kCustomLists)
		custom_lists(settings);
	else
		settings.eScalingList = lists;
	return settings;
}

using AvcCabacStreamTest = LibraryStreamRig;

TEST_F(AvcCabacStreamTest, EveryInitTableDecodesToTheCavlcRecs)
{
	constexpr int kWidth = 192;
	constexpr int kHeight = 128;
	constexpr int kPictures = 3;
	// clang-format off
	struct Case {
		const char *name;
		uint32_t profile;
		uint8_t cabac_init_idc;
		uint16_t slices;
		uint32_t lists;
	} cases[] = {
	        {"Main, cabac_init_idc 0",                kAvcMain,               0, 1, kFlatLists},
	        {"Main, cabac_init_idc 1",                kAvcMain,               1, 1, kFlatLists},
	        {"Main, cabac_init_idc 2",                kAvcMain,               2, 1, kFlatLists},
	        // Every macroblock says it takes no 8x8 transform.
	        {"High, cabac_init_idc 0",                kAvcCabacStreamAvcHigh, 0, 1, kFlatLists},
	        {"High, cabac_init_idc 2, 3 slices",      kAvcCabacStreamAvcHigh, 2, 3, kFlatLists},
	        // The first row of each slice has no neighbours above.
	        {"Main, cabac_init_idc 1, 3 slices",      kAvcMain,               1, 3, kFlatLists},
	        // DC weights 6 (intra) and 10 (inter) in place of the flat 16.
	        {"High, cabac_init_idc 1, default lists", kAvcCabacStreamAvcHigh, 1, 1, kDefaultLists},
	        {"High, cabac_init_idc 2, custom lists",  kAvcCabacStreamAvcHigh, 2, 1, kCustomLists},
	};
	// clang-format on
	const std::vector<Yuv> sources = smooth_pictures(kWidth, kHeight, kPictures);
	// The CAVLC recs by slice count and lists: flat ones from Baseline, whose SPS has no
	// lists, the others from High.
	std::map<std::pair<uint16_t, uint32_t>, std::vector<Yuv>> cavlc;
	for (const Case &c : cases) {
		const std::pair key{c.slices, c.lists};
		if (cavlc.contains(key))
			continue;
		TEncSettings settings =
		        channel_of(c.lists == kFlatLists ? kAvcBaseline : kAvcCabacStreamAvcHigh,
		                   kWidth, kHeight, c.slices, c.lists);
		settings.tChParam[0].eEntropyMode = 0;
		cavlc.emplace(key, make(settings, sources, kMacroblock).recs);
		ASSERT_EQ(cavlc.at(key).size(), size_t(kPictures));
	}
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TEncSettings settings = channel_of(c.profile, kWidth, kHeight, c.slices, c.lists);
		TEncChanParam &ch = settings.tChParam[0];
		ASSERT_EQ(ch.eEntropyMode, 1u);
		ch.uCabacInitIdc = c.cabac_init_idc;
		Made made = make(settings, sources, kMacroblock);
		EXPECT_EQ(made.errors, 0u);
		ASSERT_EQ(made.recs.size(), size_t(kPictures));
		for (size_t n = 0; n < made.recs.size(); n++)
			EXPECT_TRUE(made.recs[n].bytes == cavlc.at({c.slices, c.lists})[n].bytes)
			        << "picture " << n;
		expect_decoded_as_recs(made, 0, kWidth, kHeight);
	}
	EXPECT_THAT(device().violations(), testing::IsEmpty());
}

} // namespace
} // namespace alcodec_test

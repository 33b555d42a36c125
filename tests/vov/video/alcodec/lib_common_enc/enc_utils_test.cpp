// The encoder's small utilities: reference counts, picture lists, status records, the
// command-list ring, integer logarithms and colour mappings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/vov/video/alcodec/lib_common/utils.h"
#include "src/vov/video/alcodec/lib_common_enc/cmd_list_ring.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_hw_status.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_common_enc/hdr_sei.h"
#include "src/vov/video/alcodec/lib_common_enc/pic_list.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"

namespace {

// Starts from the library defaults and overrides only the profile and three GOP fields, so fields
// such as the GOP length keep their default.
TEncChanParam channel(AL_EProfile profile, uint32_t mode, uint8_t num_b, bool long_term)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	TEncChanParam ch = settings.tChParam[0];
	ch.eProfile = profile;
	ch.tGopParam.eMode = mode;
	ch.tGopParam.uNumB = num_b;
	ch.tGopParam.bEnableLT = long_term;
	return ch;
}

TEST(EncUtils, ReferenceCountsOfGopStructures)
{
	// The long-term flag adds one reference, as from 5 to 6 for mode 4 with seven B pictures.
	// Without B pictures in mode 2, HEVC counts 2 where AVC counts 1.
	struct Case {
		AL_EProfile profile;
		uint32_t mode;
		uint8_t num_b;
		bool long_term;
		int refs;
	} cases[] = {
	        {AL_PROFILE_HEVC_MAIN, 2, 0, false, 2},     {AL_PROFILE_AVC_HIGH, 2, 0, false, 1},
	        {AL_PROFILE_AVC_HIGH, 2, 2, false, 2},      {AL_PROFILE_AVC_HIGH, 3, 0, true, 3},
	        {AL_PROFILE_AVC_HIGH, 4, 7, false, 5},      {AL_PROFILE_AVC_HIGH, 4, 7, true, 6},
	        {AL_PROFILE_HEVC_MAIN, 4, 2, false, 3},     {AL_PROFILE_HEVC_MAIN, 4, 15, false, 6},
	        {AL_PROFILE_JPEG, 4, 3, false, 3},          {AL_PROFILE_AVC_HIGH, 16, 0, false, 1},
	        {AL_PROFILE_HEVC_MAIN, 8 | 4, 0, false, 2}, {AL_PROFILE_HEVC_MAIN, 0, 0, false, 1},
	        {AL_PROFILE_AVC_HIGH, 0, 0, false, 0},
	};
	for (const Case &c : cases) {
		TEncChanParam ch = channel(c.profile, c.mode, c.num_b, c.long_term);
		EXPECT_EQ(AL_GetNumRefFrames(&ch), c.refs)
		        << c.profile << " mode " << c.mode << " B " << int(c.num_b);
	}
	TGopParam low_delay = channel(AL_PROFILE_AVC_HIGH, 9, 0, false).tGopParam;
	EXPECT_EQ(GetGopNumRef(&low_delay, AL_CODEC_AVC), 3);
	EXPECT_EQ(GetGopNumRef(&low_delay, AL_CODEC_HEVC), 2);
	low_delay.uGopLength = 1;
	EXPECT_EQ(GetGopNumRef(&low_delay, AL_CODEC_AVC), 2);
	TGopParam pyramid = channel(AL_PROFILE_AVC_HIGH, 4, 7, true).tGopParam;
	EXPECT_EQ(GetPyramidNumRef(&pyramid, false), 2 + 2 + 1 + 1);
	EXPECT_EQ(GetPyramidNumRef(&pyramid, true), 2 + 2 + 1);
	// The mode bits have a precedence: 12 is 8 + 4 and gives the type of 8, while 6 is 4 + 2 and
	// gives the type of 4. Modes 0, 1 and 32 fall through to 2.
	for (auto [mode, type] : {std::pair{16u, 0},
	                          {8u, 0},
	                          {12u, 0},
	                          {4u, 1},
	                          {6u, 1},
	                          {2u, 0},
	                          {9u, 0},
	                          {0u, 2},
	                          {1u, 2},
	                          {32u, 2}})
		EXPECT_EQ(GetGopMngrType(mode), type) << mode;
}

// The entries lie in one run but are counted in two parts: five keys give c0 = 2 and c1 = 3, so a
// search has to cover c0 + c1. The vectors a and b must be at least as long as keys.
TPicList pic_list(std::vector<int32_t> keys, std::vector<int32_t> a, std::vector<int32_t> b)
{
	TPicList list{};
	list.c0 = int32_t(keys.size()) / 2;
	list.c1 = int32_t(keys.size()) - list.c0;
	for (size_t i = 0; i < keys.size(); i++) {
		list.iKey[i] = keys[i];
		list.iA[i] = a[i];
		list.iB[i] = b[i];
	}
	return list;
}

TEST(EncUtils, PictureListSearches)
{
	TPicList list = pic_list({8, 4, 12, 4, 6}, {0, 1, 1, 3, 0}, {5, 6, 7, 8, 9});
	// The result is a key, not an index: entry 1 is the first whose A is 1, and its key is 4.
	EXPECT_EQ(PicList_FindFirstType1(&list), 4);
	EXPECT_TRUE(PicList_HasKeyWithA(&list, 4, 3)); // the last entry with key 4
	EXPECT_FALSE(PicList_HasKeyWithA(&list, 4, 1));
	EXPECT_FALSE(PicList_HasKeyWithA(&list, 5, 0));
	EXPECT_EQ(PicList_GetA(&list, 4), 1); // the first entry with key 4
	EXPECT_EQ(PicList_GetB(&list, 4), 6);
	// An absent key gives the fallback 2 for A and 7 for B. A result of 7 is no proof of a hit,
	// since key 12 really has it.
	EXPECT_EQ(PicList_GetA(&list, 5), 2);
	EXPECT_EQ(PicList_GetB(&list, 5), 7);
	EXPECT_EQ(PicList_Closest(&list, 10), 8); // 8 and 12 tie: 8 comes first
	EXPECT_EQ(PicList_Closest(&list, 7), 8);
	EXPECT_EQ(PicList_Closest(&list, 5), 4);
	// The first match in list order wins, not the nearest: 4 stands before 6. The bound itself is
	// excluded, so below 4 there is nothing.
	EXPECT_EQ(PicList_FirstBelow(&list, 7), 4);
	EXPECT_EQ(PicList_FirstBelow(&list, 4), -1);
	EXPECT_EQ(PicList_LastAbove(&list, 5), 6); // from the end
	EXPECT_EQ(PicList_LastAbove(&list, 12), -1);

	TPicList empty{};
	EXPECT_EQ(PicList_FindFirstType1(&empty), -1);
	EXPECT_FALSE(PicList_HasKeyWithA(&empty, 0, 0));
	EXPECT_EQ(PicList_Closest(&empty, 3), -1);
	EXPECT_EQ(PicList_GetA(&empty, 0), 2);
	EXPECT_EQ(PicList_GetB(&empty, 0), 7);
	// Counts beyond the arrays search the arrays only.
	TPicList overfull = pic_list({1}, {1}, {1});
	overfull.c0 = 1000;
	overfull.c1 = 1000;
	EXPECT_EQ(PicList_LastAbove(&overfull, 0), 1);
}

TEST(EncUtils, PictureSlots)
{
	TPicSlot slots[AL_NUM_PIC_SLOTS];
	std::memset(slots, 0x5A, sizeof slots);
	int32_t counters[3] = {4, 5, 6};
	PicList_Reset(slots, counters);
	for (const TPicSlot &slot : slots) {
		EXPECT_EQ(slot.iType, 2);
		EXPECT_EQ(slot.iNumber, -1);
	}
	EXPECT_EQ(counters[0] + counters[1] + counters[2], 0);

	TPicSlot owner = {0, 0, 0};
	// An empty slot, type 2 and number -1, takes over its partner's content, in either direction.
	// While the owner's flag is set nothing is copied; clearing it lets the next call fill
	// other[1] with 3.
	TPicSlot pair[2] = {{2, -1, 0}, {1, 9, 0}};
	PicSlots_Share(&owner, pair);
	EXPECT_EQ(pair[0].iType, 1);
	EXPECT_EQ(pair[0].iNumber, 9);
	TPicSlot other[2] = {{0, 3, 0}, {2, -1, 0}};
	PicSlot_SetFlag(7, &owner);
	EXPECT_EQ(owner.bFlag, 1);
	PicSlots_Share(&owner, other);
	EXPECT_EQ(other[1].iType, 2);
	PicSlot_SetFlag(0, &owner);
	PicSlots_Share(&owner, other);
	EXPECT_EQ(other[1].iNumber, 3);
}

TEST(EncUtils, CommandListRing)
{
	// The ring has 19 positions, each with 3 lists of 512 bytes for both address slots. Position
	// 1, slot 1 starts at list 1 x 6 + 3 = 9, which is byte 4608.
	std::vector<uint8_t> memory(3 * 2 * 19 * 512);
	TCmdListRing ring;
	InitCmdListRing(&ring, 2, 3, memory.data(), 0x10000000);
	TCmdListAddrs addrs;
	std::memset(&addrs, 0, sizeof addrs);
	for (int i = 0; i < 19; i++) {
		GetNextCmdList(&ring, &addrs);
		for (int c = 0; c < 2; c++) {
			size_t offset = size_t(i * 2 * 3 + c * 3) * 512;
			EXPECT_EQ(addrs.pVirtualAddr[c], memory.data() + offset) << i << " " << c;
			EXPECT_EQ(addrs.uPhysicalAddr[c], 0x10000000u + offset) << i << " " << c;
		}
		EXPECT_EQ(addrs.pVirtualAddr[2], nullptr);
		EXPECT_EQ(addrs.uPhysicalAddr[2], 0u);
	}
	// The twentieth call wraps round to the first position.
	GetNextCmdList(&ring, &addrs);
	EXPECT_EQ(addrs.pVirtualAddr[0], memory.data());
}

TEST(EncUtils, SliceShares)
{
	// One unit split in two leaves the first share empty, so its end 9 lies before its start 10;
	// the second function ends at 10 instead. Ends are inclusive: the first of 4 shares of 200
	// units ends at 49.
	EXPECT_EQ(SliceShareEnd(2, 10, 10), 9);
	EXPECT_EQ(SliceShareEnd8(2, 10, 10), 10);
	EXPECT_EQ(SliceShareEnd(2, 0, 9), 4);
	EXPECT_EQ(SliceShareEnd8(2, 0, 9), 4);
	EXPECT_EQ(SliceShareEnd(4, 0, 199), 49);
	EXPECT_EQ(SliceShareEnd(1, 5, 5), 5);
}

TEST(EncUtils, LogarithmsParityAndColours)
{
	EXPECT_EQ(ceil_log2(1), 0);
	EXPECT_EQ(ceil_log2(2), 1);
	EXPECT_EQ(ceil_log2(32), 5);
	EXPECT_EQ(ceil_log2(33), 6);
	EXPECT_EQ(ceil_log2(65535), 16);
	EXPECT_EQ(FloorLog2(0), -1);
	EXPECT_EQ(FloorLog2(1), 0);
	EXPECT_EQ(FloorLog2(1023), 9);
	EXPECT_EQ(FloorLog2(1024), 10);
	EXPECT_EQ(FloorLog2(65535), 15);

	// 1 reports an odd width and 2 an odd height, the width first when both are odd. 4:2:2 halves
	// only the width, and monochrome halves neither.
	EXPECT_EQ(CheckChromaParity(AL_PROFILE_AVC_HIGH, AL_CHROMA_4_2_0, 63, 63), 1);
	EXPECT_EQ(CheckChromaParity(AL_PROFILE_AVC_HIGH, AL_CHROMA_4_2_0, 64, 63), 2);
	EXPECT_EQ(CheckChromaParity(AL_PROFILE_AVC_HIGH, AL_CHROMA_4_2_2, 63, 64), 1);
	EXPECT_EQ(CheckChromaParity(AL_PROFILE_AVC_HIGH, AL_CHROMA_4_2_2, 64, 63), 0);
	EXPECT_EQ(CheckChromaParity(AL_PROFILE_AVC_HIGH, AL_CHROMA_MONO, 63, 63), 0);
	EXPECT_TRUE(CheckBetaOffset(AL_PROFILE_AVC_HIGH, -7));
	EXPECT_TRUE(CheckTcOffset(AL_PROFILE_HEVC_MAIN, 7));

	const int primaries[] = {0, 2, 4, 6, 5, 1, 9, 7, 10, 11, 12, 22, 8, 2, 2, 2};
	for (uint32_t desc = 0; desc < 16; desc++)
		EXPECT_EQ(AL_H273_ColourDescToColourPrimaries(desc), primaries[desc]) << desc;
	EXPECT_EQ(AL_H273_ColourDescToColourPrimaries(0xFFFFFFFF), 2);

	THDRSEIs hdr;
	// The reset clears the two presence flags but leaves the light level at its 0x1111 filling, so
	// that value means something only when bHasCLL is set.
	std::memset(&hdr, 0x11, sizeof hdr);
	ResetHdrSeiRecord(&hdr);
	EXPECT_EQ(hdr.bHasMDCV, 0);
	EXPECT_EQ(hdr.bHasCLL, 0);
	EXPECT_EQ(hdr.tCLL.max_content_light_level, 0x1111);
}

TEST(EncUtilsDeath, ZeroHasNoLogarithm)
{
	// Zero stops the process here, in builds with assertions, whereas FloorLog2 answers -1.
	EXPECT_DEATH(ceil_log2(0), "n > 0");
}

} // namespace

// Regions: handles, buffers, attribute data, timestamped attributes and the calls without a
// device. The type changes have a table of their own (osd_type_change_test.cpp).
#include <climits>
#include <cstring>
#include <vector>

#include "tests/vov/osd/osd_fixture.h"

namespace vov::osd {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

using OsdRegionTest = OsdFixture;

// Handles are taken from the front of a free list and given back at its end. With 0 and 1 created
// and 0 deleted, the list runs 2, 3, ... 511, 0, so a freed handle is reused as late as possible.
TEST_F(OsdRegionTest, HandlesComeInOrderAndFreedOnesQueueBehindTheRest)
{
	for (int i = 0; i < 512; i++)
		ASSERT_EQ(VOV_OSD_CreateRgn(nullptr), i);
	// Every creation logs a success line too, so the mark is needed for messages() to hold just
	// the refusal.
	mark_log();
	EXPECT_EQ(VOV_OSD_CreateRgn(nullptr), -1);
	EXPECT_THAT(messages(), ElementsAre("osd->freerlist is empty\n"));
	for (int i = 0; i < 512; i++)
		ASSERT_EQ(VOV_OSD_DeleteRgn(i), 0);

	// Starting over gives a full list counting up from 0, so the order checked below does not rest
	// on the deletions above.
	vov::OSDExit();
	ASSERT_EQ(vov::OSDInit(), 0);
	EXPECT_EQ(VOV_OSD_CreateRgn(nullptr), 0);
	EXPECT_EQ(VOV_OSD_CreateRgn(nullptr), 1);
	EXPECT_EQ(VOV_OSD_DeleteRgn(0), 0);
	for (int i = 2; i < 512; i++)
		ASSERT_EQ(VOV_OSD_CreateRgn(nullptr), i);
	// Handle 0 was the last one left in the list, so the call after this one finds it empty.
	EXPECT_EQ(VOV_OSD_CreateRgn(nullptr), 0);
	EXPECT_EQ(VOV_OSD_CreateRgn(nullptr), -1);
}

TEST_F(OsdRegionTest, CreationCopiesExactlyTheRegionsBytes)
{
	// (10,10)-(5,20): 6 x 11 bytes, read from a caller buffer of exactly that size.
	std::vector<uint8_t> bits(66);
	// The bytes run from 1 to 66, all different and none zero, so a short, shifted or missing copy
	// fails the comparison.
	for (size_t i = 0; i < bits.size(); i++)
		bits[i] = uint8_t(i + 1);
	// The corners may come in either order: the width is |5 - 10| + 1 = 6 and the height |20 - 10|
	// + 1 = 11, at one byte per bitmap pixel.
	int h = VOV_OSD_CreateRgn(rgn(3, 10, 10, 5, 20, 0, uintptr_t(bits.data())));
	ASSERT_EQ(h, 0);
	EXPECT_THAT(messages(),
	            ElementsAre(testing::MatchesRegex(
	                    "VOV_OSD_CreateRgn\\([0-9]+\\) create handle=0 success\n")));
	OSDRgnAttr out{};
	ASSERT_EQ(VOV_OSD_GetRgnAttr(h, &out), 0);
	EXPECT_EQ(out.type, 3u);
	ASSERT_NE(out.data, uintptr_t(bits.data())) << "the region owns a copy";
	EXPECT_EQ(std::memcmp(reinterpret_cast<void *>(out.data), bits.data(), 66), 0);

	// Without attributes: type 0, zero attributes, and it can become pic_rmem later.
	int empty = VOV_OSD_CreateRgn(nullptr);
	ASSERT_EQ(VOV_OSD_GetRgnAttr(empty, &out), 0);
	// out still holds the bitmap's attributes from above, so equality over the whole struct also
	// shows that the getter overwrote every field.
	EXPECT_EQ(std::memcmp(&out, rgn(0, 0, 0, 0, 0, 0), sizeof out), 0);
	ASSERT_EQ(VOV_OSD_SetRgnAttr(empty, rgn(6, 0, 0, 3, 3)), 0);
	EXPECT_EQ(busy_blocks(), 1);
	ASSERT_EQ(VOV_OSD_GetRgnAttr(empty, &out), 0);
	// This is the pool's one busy block, so the head of the busy list must be the region's buffer.
	EXPECT_EQ(out.data, ctx().osd_mem[0]->busy_list.head->addr);
}

TEST_F(OsdRegionTest, RefusedCreationsTakeNoHandle)
{
	struct Row {
		OSDRgnAttr attr;
		const char *message;
	};
	// The message shows which allocation failed: types 3 and 5 keep their pixels on the heap
	// (calloc), type 6 in a block of the OSD pool (mem alloc).
	const Row rows[] = {
	        // 3 x 3 pixels of 2 bytes: 18 bytes, not a multiple of 4, which the pool refuses.
	        {rgn(6, 0, 0, 2, 2, 21), "mem alloc prData failed\n"},
	        {rgn(6, 0, 0, 2, 2, 25), "mem alloc prData failed\n"},
	        // Larger than the pool.
	        {rgn(6, 0, 0, 1023, 1023), "mem alloc prData failed\n"},
	        // Corners a whole int apart: sizes beyond any buffer, computed without overflow.
	        {rgn(3, INT_MIN, INT_MIN, INT_MAX, INT_MAX), "calloc prData failed\n"},
	        {rgn(5, INT_MAX, 0, INT_MIN, 0), "calloc prData failed\n"},
	        {rgn(6, INT_MIN, 0, INT_MAX, 0), "mem alloc prData failed\n"},
	};
	for (const Row &row : rows) {
		mark_log();
		EXPECT_EQ(VOV_OSD_CreateRgn(&row.attr), -1) << row.message;
		EXPECT_THAT(messages(), ElementsAre(row.message));
	}
	EXPECT_EQ(busy_blocks(), 0);
	// Handles are given out in order, so getting 0 here proves that none of the six refusals used
	// one up.
	EXPECT_EQ(VOV_OSD_CreateRgn(nullptr), 0) << "no handle was taken";
}

// DeleteRgn returns 0 even when it deletes nothing, so the result cannot tell the cases apart. The
// test counts the busy pool blocks instead.
TEST_F(OsdRegionTest, DeletionFreesOnlyCreatedUnregisteredRegions)
{
	int h = VOV_OSD_CreateRgn(rgn(6, 0, 0, 7, 7));
	ASSERT_EQ(h, 0);
	ASSERT_EQ(VOV_OSD_RegisterRgn(h, 2, nullptr), 0);
	mark_log();
	// The region is still registered in group 2, so this leaves it and its block alone; the same
	// call succeeds in earnest after UnRegisterRgn.
	EXPECT_EQ(VOV_OSD_DeleteRgn(h), 0);
	EXPECT_EQ(VOV_OSD_DeleteRgn(7), 0) << "never created";
	EXPECT_EQ(VOV_OSD_DeleteRgn(-1), 0);
	// Handles run from 0 to 511, so 512 is the first one past the end.
	EXPECT_EQ(VOV_OSD_DeleteRgn(512), 0);
	EXPECT_THAT(messages(), IsEmpty());
	EXPECT_EQ(busy_blocks(), 1);
	ASSERT_EQ(VOV_OSD_UnRegisterRgn(h, 2), 0);
	EXPECT_EQ(VOV_OSD_DeleteRgn(h), 0);
	EXPECT_EQ(busy_blocks(), 0) << "the block went back to its pool";
	OSDRgnAttr out;
	mark_log();
	EXPECT_EQ(VOV_OSD_GetRgnAttr(h, &out), -1);
	EXPECT_THAT(messages(),
	            ElementsAre("VOV_OSD_GetRgnAttr, the region 0 hasn't been created\n"));
}

// The first field of the data is a colour word for a line, but the address of pixels to copy for a
// bitmap or picture. The region's type decides how it is read.
TEST_F(OsdRegionTest, AttributeDataFillsBuffersOrSetsColourAndWidth)
{
	int line = VOV_OSD_CreateRgn(rgn(1, 0, 0, 9, 0, 8, 0xff00ff));
	OSDRgnAttrData data{0x00123456, 3};
	ASSERT_EQ(VOV_OSD_UpdateRgnAttrData(line, &data), 0);
	OSDRgnAttr out;
	ASSERT_EQ(VOV_OSD_GetRgnAttr(line, &out), 0);
	EXPECT_EQ(out.data, 0x00123456u);
	EXPECT_EQ(out.line_width, 3u);

	std::vector<uint8_t> bits(4 * 2, 0x77);
	int bitmap = VOV_OSD_CreateRgn(rgn(3, 0, 0, 3, 1, 0, uintptr_t(bits.data())));
	std::vector<uint8_t> other(8, 0x11);
	// The width of 9 is there to be ignored: the region's line_width must stay 0.
	data = {uintptr_t(other.data()), 9};
	ASSERT_EQ(VOV_OSD_UpdateRgnAttrData(bitmap, &data), 0);
	ASSERT_EQ(VOV_OSD_GetRgnAttr(bitmap, &out), 0);
	EXPECT_EQ(std::memcmp(reinterpret_cast<void *>(out.data), other.data(), 8), 0);
	EXPECT_EQ(out.line_width, 0u) << "a buffer takes the pixels, not the width";
	data = {0, 0};
	ASSERT_EQ(VOV_OSD_UpdateRgnAttrData(bitmap, &data), 0);
	// out was not fetched again after the update, so this also relies on the update writing into
	// the existing buffer rather than replacing it.
	EXPECT_EQ(
	        std::memcmp(reinterpret_cast<void *>(out.data), std::vector<uint8_t>(8).data(), 8),
	        0)
	        << "no pixels clear the buffer";

	// Chips 3..20 keep a picture as given: 2 bytes per 1555 pixel.
	std::vector<uint16_t> pic = {0x8001, 0x7c00, 0x03e0, 0x001f};
	// Created without pixels: 2 x 2 pixels of 2 bytes make an 8-byte buffer, the size of pic.
	int picture = VOV_OSD_CreateRgn(rgn(5, 0, 0, 1, 1, 21));
	data = {uintptr_t(pic.data()), 0};
	ASSERT_EQ(VOV_OSD_UpdateRgnAttrData(picture, &data), 0);
	ASSERT_EQ(VOV_OSD_GetRgnAttr(picture, &out), 0);
	EXPECT_EQ(std::memcmp(reinterpret_cast<void *>(out.data), pic.data(), 8), 0);

	// Three refusals but two messages: 600 is out of range, 100 is in range but not created, and
	// null data is refused silently.
	mark_log();
	EXPECT_EQ(VOV_OSD_UpdateRgnAttrData(600, &data), -1);
	EXPECT_EQ(VOV_OSD_UpdateRgnAttrData(100, &data), -1);
	EXPECT_EQ(VOV_OSD_UpdateRgnAttrData(line, nullptr), -1);
	EXPECT_THAT(messages(),
	            ElementsAre("VOV_OSD_UpdateRgnAttrData, Invalidate VOVRgnHandle\n",
	                        "VOV_OSD_UpdateRgnAttrData, the region 100 hasn't been created\n"));
}

// The attributes a frame of TIME would be drawn with: the colour, or -1 for none.
int64_t drawn_colour(int handle, uint64_t time)
{
	OSDRgnAttr attr;
	// Selecting can drop queue entries that a later one has replaced, so calls to this helper
	// affect one another and their order matters.
	if (!osd_select_attr(osd_context()->regions[handle], time, &attr))
		return -1;
	// The wide signed result keeps -1 apart from every 32-bit colour, 0xffffffff included.
	return int64_t(attr.data);
}

// Once a region has a queue, its own attributes are no longer the fallback: a frame earlier than
// the first remaining entry gets nothing.
TEST_F(OsdRegionTest, TimestampedCoverAppliesFromItsTimeUntilTheNextEntrysTime)
{
	int h = VOV_OSD_CreateRgn(rgn(4, 0, 0, 15, 15, 17, 0xff0000ff));
	EXPECT_EQ(drawn_colour(h, 0), 0xff0000ff) << "without a queue: the region's own";
	OSDRgnTimestamp ts{1000, {}};
	ASSERT_EQ(VOV_OSD_SetRgnAttrWithTimestamp(h, rgn(4, 0, 0, 15, 15, 17, 0xff00ff00), &ts), 0);
	ts.ts = 2000;
	ASSERT_EQ(VOV_OSD_SetRgnAttrWithTimestamp(h, rgn(4, 0, 0, 15, 15, 17, 0xffff0000), &ts), 0);
	OSDRgnAttr own;
	ASSERT_EQ(VOV_OSD_GetRgnAttr(h, &own), 0);
	EXPECT_EQ(own.data, 0xffff0000u) << "the region holds the newest queued attributes";

	struct Frame {
		uint64_t time;
		int64_t colour;
	};
	// The order of the frames is part of the test. Frame 2000 moves on to the second entry and
	// drops the first, so frame 1500 afterwards finds just the entry for 2000, which is still
	// ahead of it, and draws nothing.
	for (Frame f : {Frame{999, -1}, Frame{1000, 0xff00ff00}, Frame{1999, 0xff00ff00},
	                Frame{2000, 0xffff0000}, Frame{1500, -1}, Frame{UINT64_MAX, 0xffff0000}})
		EXPECT_EQ(drawn_colour(h, f.time), f.colour) << f.time;
}

TEST_F(OsdRegionTest, TimestampQueueRefusesWithoutChangingAnything)
{
	int cover = VOV_OSD_CreateRgn(rgn(4, 0, 0, 15, 15, 17, 1));
	OSDRgnTimestamp ts{5000, {}};
	// 25 entries fill the queue. They share the time 5000 and carry the colours 100 to 124, so the
	// 26th, with 999, is the one refused.
	for (uint32_t i = 0; i < 25; i++)
		ASSERT_EQ(VOV_OSD_SetRgnAttrWithTimestamp(cover, rgn(4, 0, 0, 15, 15, 17, 100 + i),
		                                          &ts),
		          0);
	mark_log();
	EXPECT_EQ(VOV_OSD_SetRgnAttrWithTimestamp(cover, rgn(4, 0, 0, 15, 15, 17, 999), &ts), -1);
	EXPECT_THAT(messages(), ElementsAre(testing::EndsWith(", fifo_put failed\n")));
	OSDRgnAttr out;
	ASSERT_EQ(VOV_OSD_GetRgnAttr(cover, &out), 0);
	EXPECT_EQ(out.data, 124u) << "the refused entry changed nothing";
	EXPECT_EQ(fifo_num(ctx().regions[cover].timestamps), 25);
	EXPECT_EQ(drawn_colour(cover, 5000), 124) << "the last of the equal times wins";

	// ShowRgn(.., 0) empties the queue: nothing is drawn until a new entry.
	ASSERT_EQ(VOV_OSD_RegisterRgn(cover, 0, nullptr), 0);
	ASSERT_EQ(VOV_OSD_ShowRgn(cover, 0, 0), 0);
	EXPECT_EQ(fifo_num(ctx().regions[cover].timestamps), 0);
	// The emptied queue still counts as a queue: the region does not go back to its own colour
	// 124, as one that never had a queue would.
	EXPECT_EQ(drawn_colour(cover, 6000), -1);

	int bitmap = VOV_OSD_CreateRgn(rgn(3, 0, 0, 3, 3, 0));
	int rmem = VOV_OSD_CreateRgn(rgn(6, 0, 0, 3, 3));
	mark_log();
	EXPECT_EQ(VOV_OSD_SetRgnAttrWithTimestamp(bitmap, rgn(3, 0, 0, 3, 3, 0), &ts), -1);
	EXPECT_EQ(ctx().regions[bitmap].timestamps, nullptr) << "a bitmap queues nothing";
	// A line over a pic_rmem region is refused by the change itself: no queue is left behind.
	EXPECT_EQ(VOV_OSD_SetRgnAttrWithTimestamp(rmem, rgn(1, 0, 0, 3, 3, 8), &ts), -1);
	EXPECT_EQ(ctx().regions[rmem].timestamps, nullptr);
	// Out of range or never created: nothing is written anywhere.
	EXPECT_EQ(VOV_OSD_SetRgnAttrWithTimestamp(600, rgn(4, 0, 0, 1, 1), &ts), -1);
	EXPECT_EQ(VOV_OSD_SetRgnAttrWithTimestamp(-3, rgn(4, 0, 0, 1, 1), &ts), -1);
	EXPECT_EQ(VOV_OSD_SetRgnAttrWithTimestamp(300, rgn(4, 0, 0, 1, 1), &ts), -1);
	EXPECT_EQ(ctx().regions[300].timestamps, nullptr);
	auto texts = messages();
	// Five refused calls leave six messages, because the line over pic_rmem logs twice: first the
	// type change itself, then the timestamp call that asked for it.
	ASSERT_EQ(texts.size(), 6u);
	EXPECT_THAT(texts[0],
	            testing::EndsWith(", rgn with ts only support line rect and cover\n"));
	EXPECT_EQ(texts[1], "osd_set_rattr_nbitmap_and_nopic:err_change_to_pic_rmem\n");
	EXPECT_THAT(texts[2], testing::EndsWith(", VOV_OSD_SetRgnAttr failed\n"));
	EXPECT_EQ(texts[3], "VOV_OSD_SetRgnAttrWithTimestamp, Invalidate VOVRgnHandle\n");
	EXPECT_EQ(texts[4], texts[3]);
	EXPECT_EQ(texts[5],
	          "VOV_OSD_SetRgnAttrWithTimestamp, the region 300 hasn't been created\n");
}

// A plain TEST without the fixture, so nothing has called OSDInit and there is no context.
TEST(OsdWithoutDevice, EveryCallButTheConversionNeedsTheDevice)
{
	zercam::test::osd_board();
	ASSERT_EQ(osd_context(), nullptr);
	OSDRgnAttr attr = rgn(4, 0, 0, 1, 1);
	OSDGrpRgnAttr grp{};
	OSDRgnAttrData data{};
	OSDRgnTimestamp ts{};
	BindCell a{4, 0, 0}, b{1, 0, 0};
	struct Row {
		const char *name;
		int result;
	};
	// The calls run while this table is being filled; the loop below just checks the stored
	// results and gathers the expected messages.
	const Row rows[] = {
	        {"VOV_OSD_CreateRgn", VOV_OSD_CreateRgn(&attr)},
	        {"VOV_OSD_DeleteRgn", VOV_OSD_DeleteRgn(0)},
	        {"VOV_OSD_SetRgnAttr", VOV_OSD_SetRgnAttr(0, &attr)},
	        {"VOV_OSD_GetRgnAttr", VOV_OSD_GetRgnAttr(0, &attr)},
	        {"VOV_OSD_UpdateRgnAttrData", VOV_OSD_UpdateRgnAttrData(0, &data)},
	        {"VOV_OSD_SetRgnAttrWithTimestamp", VOV_OSD_SetRgnAttrWithTimestamp(0, &attr, &ts)},
	        {"VOV_OSD_CreateGroup", VOV_OSD_CreateGroup(0)},
	        {"VOV_OSD_DestroyGroup", VOV_OSD_DestroyGroup(0)},
	        {"VOV_OSD_AttachToGroup", VOV_OSD_AttachToGroup(&a, &b)},
	        {"VOV_OSD_Start", VOV_OSD_Start(0)},
	        {"VOV_OSD_Stop", VOV_OSD_Stop(0)},
	        {"VOV_OSD_RegisterRgn", VOV_OSD_RegisterRgn(0, 0, &grp)},
	        {"VOV_OSD_UnRegisterRgn", VOV_OSD_UnRegisterRgn(0, 0)},
	        {"VOV_OSD_SetGrpRgnAttr", VOV_OSD_SetGrpRgnAttr(0, 0, &grp)},
	        {"VOV_OSD_GetGrpRgnAttr", VOV_OSD_GetGrpRgnAttr(0, 0, &grp)},
	        {"VOV_OSD_ShowRgn", VOV_OSD_ShowRgn(0, 0, 1)},
	};
	std::vector<std::string> expected;
	for (const Row &row : rows) {
		EXPECT_EQ(row.result, -1) << row.name;
		expected.push_back(std::string("func:") + row.name +
		                   ", OSD device hasn't been created\n");
	}
	// A superset match, so other lines in the log and the order of these do not matter.
	EXPECT_THAT(zercam::test::osd_board().messages(), testing::IsSupersetOf(expected));
	uint32_t word = 0;
	uint16_t pixel = 0xffff;
	EXPECT_EQ(Convert1555To8888(&word, &pixel, 4), 0);
	EXPECT_EQ(word, 0xffffffffu);
}

// Five bits widen to eight by repeating their top bits: in 0x8201 green is 16, giving 16 * 8 + 16
// / 4 = 0x84, and blue is 1, giving 0x08. The alpha bit becomes 0x00 or 0xff. The length counts
// output bytes, so 16 means four pixels.
TEST(Convert1555To8888, ExpandsEachChannelAndWritesExactlyLenBytes)
{
	const uint16_t src[] = {0xffff, 0x7c00, 0x0000, 0x8201};
	uint32_t dst[4];
	ASSERT_EQ(Convert1555To8888(dst, src, 16), 0);
	EXPECT_THAT(dst, ElementsAre(0xffffffffu, 0x00ff0000u, 0u, 0xff008408u));

	// Six bytes: one word and half of the next; the byte after them is untouched.
	uint8_t out[8];
	// The fill differs from every byte the conversion could write here, so an untouched byte can
	// be recognised.
	std::memset(out, 0xa5, sizeof out);
	ASSERT_EQ(Convert1555To8888(reinterpret_cast<uint32_t *>(out), src, 6), 0);
	// In little-endian order this word is 00 00 ff 00. The two bytes compared are zero, and a
	// write one byte too far would put 0xff into out[6].
	uint32_t second = 0x00ff0000u;
	EXPECT_EQ(std::memcmp(out + 4, &second, 2), 0);
	EXPECT_EQ(out[6], 0xa5);
	EXPECT_EQ(out[7], 0xa5);

	zercam::test::osd_board().mark_log();
	EXPECT_EQ(Convert1555To8888(nullptr, src, 4), -1);
	EXPECT_EQ(Convert1555To8888(dst, nullptr, 4), -1);
	EXPECT_THAT(zercam::test::osd_board().messages(),
	            ElementsAre("Convert1555To8888,Convert1555To8888  Data is NULL\n",
	                        "Convert1555To8888,Convert1555To8888  Data is NULL\n"));
}

} // namespace
} // namespace vov::osd

// Groups and registration: the drawing order by layer, the messages, regions in several groups,
// and what one drawing pass hands to the drawing steps.
#include <vector>

#include "tests/vov/osd/osd_fixture.h"

#include "src/vov/osd/osd_group.h"
#include "src/vov/osd/osd_region_pixels.h"
#include "tests/vov/osd/draw_recorder.h"

namespace vov::osd {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using zercam::test::DrawCall;
using zercam::test::DrawRecorder;

using OsdGroupTest = OsdFixture;

// The group's drawing list, head to tail.
std::vector<int> drawing_order(int grp)
{
	// The list is read from the context and not from a created group, so it can be checked for
	// groups that were never created.
	std::vector<int> handles;
	for (const OSDGrpRgnSlot *slot = osd_context()->groups[grp].head; slot; slot = slot->next)
		handles.push_back(slot->handle);
	return handles;
}

// Both scales are 1, since the zero left by the initialiser would be a scale of nothing.
OSDGrpRgnAttr layer_attr(int layer, int show = 1)
{
	OSDGrpRgnAttr attr{};
	attr.show = show;
	attr.scale_x = attr.scale_y = 1.0f;
	attr.layer = layer;
	return attr;
}

TEST_F(OsdGroupTest, LayersOrderTheListAndEqualLayersKeepTheOrderTheyWereSetIn)
{
	// The regions are registered to group 1 without VOV_OSD_CreateGroup, as the lists exist apart
	// from the groups that draw them.
	int a = VOV_OSD_CreateRgn(nullptr), b = VOV_OSD_CreateRgn(nullptr),
	    c = VOV_OSD_CreateRgn(nullptr);
	for (int h : {a, b, c})
		ASSERT_EQ(VOV_OSD_RegisterRgn(h, 1, nullptr), 0);
	EXPECT_THAT(drawing_order(1), ElementsAre(a, b, c));
	OSDGrpRgnAttr five = layer_attr(5), one = layer_attr(1);
	// Registered with null attributes, all three start at layer 0. Giving a layer 5 makes the
	// order b, c, a, then b at layer 1 makes it c, b, a. Last, c joins layer 5 behind a, which was
	// set there earlier.
	ASSERT_EQ(VOV_OSD_SetGrpRgnAttr(a, 1, &five), 0);
	ASSERT_EQ(VOV_OSD_SetGrpRgnAttr(b, 1, &one), 0);
	ASSERT_EQ(VOV_OSD_SetGrpRgnAttr(c, 1, &five), 0);
	EXPECT_THAT(drawing_order(1), ElementsAre(b, a, c));
	// Registration appends whatever the layer; the next change sorts the newcomer in.
	int d = VOV_OSD_CreateRgn(nullptr);
	OSDGrpRgnAttr zero = layer_attr(0);
	ASSERT_EQ(VOV_OSD_RegisterRgn(d, 1, &five), 0);
	EXPECT_THAT(drawing_order(1), ElementsAre(b, a, c, d));
	ASSERT_EQ(VOV_OSD_SetGrpRgnAttr(d, 1, &zero), 0);
	EXPECT_THAT(drawing_order(1), ElementsAre(d, b, a, c));
	// Now b joins layer 5 as the last one set, so it goes behind a and c, although it was
	// registered before c.
	ASSERT_EQ(VOV_OSD_SetGrpRgnAttr(b, 1, &five), 0);
	EXPECT_THAT(drawing_order(1), ElementsAre(d, a, c, b));
	EXPECT_THAT(drawing_order(0), IsEmpty()) << "groups keep their own lists";
}

TEST_F(OsdGroupTest, RegistrationMessagesAndAFreshStartAfterUnregistering)
{
	// This is handle 0 on a fresh device, and the messages below name it so.
	int h = VOV_OSD_CreateRgn(nullptr);
	OSDGrpRgnAttr attr = layer_attr(7);
	ASSERT_EQ(VOV_OSD_RegisterRgn(h, 2, &attr), 0);
	mark_log();
	OSDGrpRgnAttr out{};
	EXPECT_EQ(VOV_OSD_RegisterRgn(h, 2, nullptr), -1);
	ASSERT_EQ(VOV_OSD_GetGrpRgnAttr(h, 2, &out), 0);
	EXPECT_EQ(out.layer, 7) << "the refused registration left the slot alone";
	ASSERT_EQ(VOV_OSD_UnRegisterRgn(h, 2), 0);
	EXPECT_EQ(VOV_OSD_UnRegisterRgn(h, 2), -1);
	EXPECT_EQ(VOV_OSD_GetGrpRgnAttr(h, 2, &out), -1);
	EXPECT_EQ(VOV_OSD_SetGrpRgnAttr(h, 2, &attr), -1);
	EXPECT_EQ(VOV_OSD_ShowRgn(h, 2, 1), -1);
	// Handles 512 and -1 lie outside the valid range, as do groups 4 and -1 in the calls that
	// follow.
	EXPECT_EQ(VOV_OSD_RegisterRgn(512, 0, nullptr), -1);
	EXPECT_EQ(VOV_OSD_RegisterRgn(-1, 0, nullptr), -1);
	EXPECT_EQ(VOV_OSD_UnRegisterRgn(0, 4), -1);
	EXPECT_EQ(VOV_OSD_ShowRgn(0, -1, 1), -1);
	EXPECT_EQ(VOV_OSD_Start(4), -1);
	EXPECT_EQ(VOV_OSD_Stop(-1), -1);
	// The exact list also proves that each refused call logs one message, in call order, and that
	// the successful calls in between log none.
	EXPECT_THAT(
	        messages(),
	        ElementsAre("the region 0 has been registed to group 2\n",
	                    "the region 0 hasn't been registed to group 2\n",
	                    "VOV_OSD_GetGrpRgnAttr, the region 0 hasn't been registed to group 2\n",
	                    "VOV_OSD_SetGrpRgnAttr, the region 0 hasn't been registed to group 2\n",
	                    "VOV_OSD_ShowRgn, the region 0 hasn't been registed to group 2\n",
	                    "VOV_OSD_RegisterRgn, Invalidate VOVRgnHandle\n",
	                    "VOV_OSD_RegisterRgn, Invalidate VOVRgnHandle\n",
	                    "VOV_OSD_UnRegisterRgn, Invalidate Group Num\n",
	                    "VOV_OSD_ShowRgn, Invalidate Group Num\n",
	                    "VOV_OSD_Start, Invalidate Group Num\n",
	                    "VOV_OSD_Stop, Invalidate Group Num\n"));

	// Registering again without attributes must give the defaults, layer 0 and hidden, and not
	// bring back layer 7 from the earlier registration.
	ASSERT_EQ(VOV_OSD_RegisterRgn(h, 2, nullptr), 0);
	ASSERT_EQ(VOV_OSD_GetGrpRgnAttr(h, 2, &out), 0);
	EXPECT_EQ(out.layer, 0);
	EXPECT_EQ(out.show, 0);
	ASSERT_EQ(VOV_OSD_ShowRgn(h, 2, 1), 0);
	ASSERT_EQ(VOV_OSD_GetGrpRgnAttr(h, 2, &out), 0);
	EXPECT_EQ(out.show, 1);
}

TEST_F(OsdGroupTest, ARegionInFourGroupsSurvivesDeletionUntilUnregisteredFromAll)
{
	int h = VOV_OSD_CreateRgn(rgn(5, 0, 0, 7, 7));
	for (int g = 0; g < 4; g++)
		ASSERT_EQ(VOV_OSD_RegisterRgn(h, g, nullptr), 0);
	EXPECT_EQ(ctx().regions[h].group_refs, 4);
	for (int g = 0; g < 4; g++) {
		// The delete reports success even while groups hold the region, but its attributes stay
		// readable. The loop tries this with 4, 3, 2 and 1 registrations left.
		EXPECT_EQ(VOV_OSD_DeleteRgn(h), 0);
		OSDRgnAttr out;
		ASSERT_EQ(VOV_OSD_GetRgnAttr(h, &out), 0) << "still there with " << 4 - g;
		EXPECT_EQ(out.type, 5u);
		ASSERT_EQ(VOV_OSD_UnRegisterRgn(h, g), 0);
	}
	// No group holds the region any more, so after this delete its handle can no longer be read.
	EXPECT_EQ(VOV_OSD_DeleteRgn(h), 0);
	OSDRgnAttr out;
	EXPECT_EQ(VOV_OSD_GetRgnAttr(h, &out), -1);
}

TEST_F(OsdGroupTest, GroupsAreMadeOnceAndDestroyedOnce)
{
	ASSERT_EQ(VOV_OSD_CreateGroup(0), 0);
	// The pointer is kept to show that the refused second creation neither replaces nor frees the
	// group.
	Group *group = ctx().device->groups[0];
	ASSERT_NE(group, nullptr);
	EXPECT_STREQ(group->module->name, "OSD-0");
	EXPECT_EQ(group->nr_outputs, 3);
	EXPECT_EQ(VOV_OSD_CreateGroup(0), -1);
	EXPECT_EQ(ctx().device->groups[0], group) << "the existing group is left alone";
	EXPECT_EQ(VOV_OSD_CreateGroup(4), -1);
	EXPECT_EQ(VOV_OSD_DestroyGroup(0), 0);
	EXPECT_EQ(VOV_OSD_DestroyGroup(0), -1);
	EXPECT_EQ(VOV_OSD_DestroyGroup(-2), -1);
	EXPECT_THAT(messages(), ElementsAre("create_group OSD-0 failed\n",
	                                    "func:VOV_OSD_CreateGroup, invalidate grpNum:4\n",
	                                    "Group-0 is not created\n",
	                                    "func:VOV_OSD_DestroyGroup, invalidate grpNum:-2\n"));
}

TEST_F(OsdGroupTest, DestroyingClosesTheUnitOnlyWhenNoGroupRuns)
{
	zercam::test::osd_board().new_ipu();
	ASSERT_EQ(VOV_OSD_CreateGroup(0), 0);
	ASSERT_EQ(VOV_OSD_CreateGroup(1), 0);
	// Group 1 is started and group 0 is not, so destroying group 0 leaves one running user of the
	// unit.
	ASSERT_EQ(VOV_OSD_Start(1), 0);
	// The unit is opened directly, as no frame is drawn here that could open it.
	ASSERT_EQ(ipu_init(), 0);
	auto &unit = zercam::test::osd_board().ipu();
	EXPECT_EQ(VOV_OSD_DestroyGroup(0), 0);
	EXPECT_EQ(unit.open_descriptors(), 1) << "group 1 still runs";
	// Stopped first, so that no group is running when the last one is destroyed.
	ASSERT_EQ(VOV_OSD_Stop(1), 0);
	EXPECT_EQ(VOV_OSD_DestroyGroup(1), 0);
	EXPECT_EQ(unit.open_descriptors(), 0);
}

// Draws one frame of TIME on group GRP directly, as its worker would, and returns the calls.
class OsdPassTest : public OsdFixture {
protected:
	void SetUp() override
	{
		OsdFixture::SetUp();
		// The recorder takes the place of the real drawing steps, so a pass yields a list of calls
		// and touches no pixels. That is why the frame can stay without a buffer.
		recorder_ = &DrawRecorder::install();
		ASSERT_EQ(VOV_OSD_CreateGroup(0), 0);
	}
	void TearDown() override
	{
		VOV_OSD_DestroyGroup(0);
		OsdFixture::TearDown();
	}

	std::vector<DrawCall> draw(int64_t time, int pass = 0)
	{
		// The frame is kept between calls, so all three fields are set every time. Otherwise a
		// pass 1 would leave its mode and line_reg behind for the next pass 0.
		frame_.info.timeStamp = time;
		frame_.mode = pass ? 1 : 0;
		frame_.line_reg = pass ? 0x1000 : 0;
		osd_draw_group(ctx().device->groups[0], &frame_, pass);
		return recorder_->take();
	}

	// A region whose colour is its own handle (pixels: cleared), registered and shown in group
	// 0.
	int shown(uint32_t type, int layer = 0)
	{
		int h = VOV_OSD_CreateRgn(nullptr);
		uintptr_t colour = osd_owns_pixels(type) ? 0 : uintptr_t(h);
		VOV_OSD_SetRgnAttr(h, rgn(type, 0, 0, 15, 15, 8, colour));
		OSDGrpRgnAttr attr = layer_attr(layer);
		VOV_OSD_RegisterRgn(h, 0, &attr);
		return h;
	}

	static std::vector<std::string> steps(const std::vector<DrawCall> &calls)
	{
		std::vector<std::string> out;
		for (const DrawCall &c : calls)
			out.push_back(c.step + " " + std::to_string(c.data));
		return out;
	}

	DrawRecorder *recorder_ = nullptr;
	VBMFrame frame_{};
};

TEST_F(OsdPassTest, AGroupNeverStartedDrawsNothing)
{
	shown(1);
	shown(4);
	EXPECT_THAT(draw(0), IsEmpty());
	ASSERT_EQ(VOV_OSD_Start(0), 0);
	// The cover of type 4 gets no call of its own. It is reached through the single "list 0" call
	// that ends the pass.
	EXPECT_THAT(steps(draw(0)), ElementsAre("line 0", "list 0"));
	ASSERT_EQ(VOV_OSD_Stop(0), 0);
	EXPECT_THAT(draw(0), IsEmpty());
}

TEST_F(OsdPassTest, EachTypeGoesToItsStepInListOrderAndHiddenOnesAreSkipped)
{
	ASSERT_EQ(VOV_OSD_Start(0), 0);
	int line = shown(1, 3), rect = shown(2, 2), bitmap = shown(3, 1), cover = shown(4, 0);
	int hidden = shown(2, 0);
	// Never given attributes, this region has type 0. It is walked with the rest, last because of
	// layer 9, but no step is called for it.
	int none = VOV_OSD_CreateRgn(nullptr);
	OSDGrpRgnAttr visible = layer_attr(9);
	ASSERT_EQ(VOV_OSD_RegisterRgn(none, 0, &visible), 0);
	ASSERT_EQ(VOV_OSD_ShowRgn(hidden, 0, 0), 0);
	// Registration only appends, so each region's own attributes are set again to sort it by
	// layer. The cover is set before the hidden region, which puts it first of the two at layer 0.
	for (int h : {line, rect, bitmap, cover, hidden}) {
		OSDGrpRgnAttr attr;
		ASSERT_EQ(VOV_OSD_GetGrpRgnAttr(h, 0, &attr), 0);
		ASSERT_EQ(VOV_OSD_SetGrpRgnAttr(h, 0, &attr), 0);
	}
	std::vector<DrawCall> calls = draw(0);
	// The bitmap's data is the address of its pixels, known only by reading it back.
	OSDRgnAttr bitmap_attr;
	ASSERT_EQ(VOV_OSD_GetRgnAttr(bitmap, &bitmap_attr), 0);
	EXPECT_THAT(steps(calls), ElementsAre("bitmap " + std::to_string(bitmap_attr.data),
	                                      "rect " + std::to_string(rect),
	                                      "line " + std::to_string(line), "list 0"));
	EXPECT_THAT(calls.back().handles, ElementsAre(cover, hidden, bitmap, rect, line, none))
	        << "the cover and picture step walks the whole copy";
}

TEST_F(OsdPassTest, TheSecondPassWalksTheFirstPassesCopy)
{
	ASSERT_EQ(VOV_OSD_Start(0), 0);
	int a = shown(1);
	// Pass 0 takes the copy of the list that pass 1 will walk. The changes below fall between the
	// two passes.
	draw(0, 0);
	// Made while a still exists, so the two handles differ and the copies can be told apart.
	int b = shown(1);
	ASSERT_EQ(VOV_OSD_UnRegisterRgn(a, 0), 0);
	ASSERT_EQ(VOV_OSD_DeleteRgn(a), 0);
	std::vector<DrawCall> second = draw(0, 1);
	EXPECT_THAT(second.back().handles, ElementsAre(a))
	        << "registration applies from the next frame";
	EXPECT_THAT(steps(second), ElementsAre("list 0")) << "the deleted region reads type 0";
	std::vector<DrawCall> next = draw(0, 0);
	EXPECT_THAT(next.back().handles, ElementsAre(b));
}

TEST_F(OsdPassTest, TimestampedRegionsAreDrawnFromTheirTime)
{
	ASSERT_EQ(VOV_OSD_Start(0), 0);
	int line = shown(1);
	// The record is reused for the second entry, so the test also needs the first entry to keep
	// its own time of 1000.
	OSDRgnTimestamp ts{1000, {}};
	ASSERT_EQ(VOV_OSD_SetRgnAttrWithTimestamp(line, rgn(1, 0, 0, 9, 9, 8, 77), &ts), 0);
	ts.ts = 2000;
	ASSERT_EQ(VOV_OSD_SetRgnAttrWithTimestamp(line, rgn(1, 0, 0, 9, 9, 8, 88), &ts), 0);
	// Just before the first time nothing is due, and the attributes set earlier without a time are
	// not drawn in its place. The times are inclusive, so 1000 already draws colour 77.
	EXPECT_THAT(steps(draw(999)), ElementsAre("list 0"));
	EXPECT_THAT(steps(draw(1000)), ElementsAre("line 77", "list 0"));
	EXPECT_THAT(steps(draw(2000)), ElementsAre("line 88", "list 0"));
	// Hiding and showing again leaves the region visible but without its timed entries. Otherwise
	// the entry for 2000 would be drawn at 3000.
	ASSERT_EQ(VOV_OSD_ShowRgn(line, 0, 0), 0);
	ASSERT_EQ(VOV_OSD_ShowRgn(line, 0, 1), 0);
	EXPECT_THAT(steps(draw(3000)), ElementsAre("list 0")) << "ShowRgn(0) emptied the queue";
}

} // namespace
} // namespace vov::osd

// Binding: the bind source of a destination, refused binds, unbinding, attach and detach, the
// dump, frame release by group_update and FreeModule, and binding while frames flow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "src/vov/core/module/bind.h"
#include "src/vov/core/module/group_table.h"
#include "tests/support/capture.h"
#include "tests/vov/core/module/frame_gate.h"
#include "tests/vov/core/module/media_board.h"
#include "vov_system.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using vov::Group;
using zercam::test::media_board;
using zercam::test::offer_on_all_outputs;
using zercam::test::printed_by;

// Groups made through make_group belong to the fixture, whose destructor destroys them; a test
// that destroys one itself must call forget first, or it would be destroyed a second time.
class BindTest : public zercam::test::MediaFixture {
protected:
	// A frame source with three outputs, an OSD with three and an encoder with one.
	void make_pipeline_groups()
	{
		ASSERT_TRUE(make_group(0, 0, 3, keep));
		ASSERT_TRUE(make_group(4, 0, 3, keep));
		ASSERT_TRUE(make_group(1, 0, 1, keep));
	}

	// Static so that it converts to the plain function pointer make_group takes. Unlike
	// offer_on_all_outputs, it sets no output and takes no further reference on the frame.
	static int keep(Group *, VBMFrame *) { return 0; }
};

// The output counts too: 0.0.0 and 0.0.2 name the same group but are different cells.
bool same(const BindCell &a, const BindCell &b)
{
	return a.device == b.device && a.group == b.group && a.output == b.output;
}

TEST_F(BindTest, TheBindSourceOfADestinationIsTheCellThatFeedsIt)
{
	ASSERT_TRUE(make_group(0, 0, 3, keep));
	ASSERT_TRUE(make_group(1, 0, 1, keep));
	ASSERT_TRUE(make_group(4, 1, 3, keep));
	// The fields of found start at -9 because the expected source is 0.0.0, which a zeroed cell
	// would match even if the lookup wrote nothing.
	BindCell fs{0, 0, 0}, enc{1, 0, 0}, osd{4, 1, 0}, found{-9, -9, -9};
	ASSERT_EQ(VOV_System_Bind(&fs, &enc), 0);
	ASSERT_EQ(VOV_System_GetBindbyDest(&enc, &found), 0);
	EXPECT_TRUE(same(found, fs));

	// Here found still holds 0.0.0 from the first lookup, so the comparison passes only if the
	// lookup also reports output 2.
	BindCell fs_out2{0, 0, 2};
	ASSERT_EQ(VOV_System_Bind(&fs_out2, &osd), 0);
	ASSERT_EQ(VOV_System_GetBindbyDest(&osd, &found), 0);
	EXPECT_TRUE(same(found, fs_out2));

	// The frame source feeds two groups but is itself bound to none, so looking it up as a
	// destination fails.
	EXPECT_EQ(VOV_System_GetBindbyDest(&fs, &found), -1);
	EXPECT_THAT(
	        media_board().messages(),
	        Contains("system_get_bind_src() error: dst channel(g0-0) has not been binded\n"));
	EXPECT_THAT(media_board().messages(),
	            Contains("system_bind(): bind DST-g1-0(1.0.0) to SRC-g0-0(0.0.0)\n"));
}

TEST_F(BindTest, RefusedBinds)
{
	make_pipeline_groups();
	// A valid group with no binding, so that the cases with a bad source cannot fail because of
	// their destination.
	ASSERT_TRUE(make_group(3, 0, 1, keep));
	BindCell fs{0, 0, 0}, osd{4, 0, 0}, enc{1, 0, 0};
	// The chain 0.0.0 to 4.0.0 to 1.0.0 is what makes the last two cases loops: binding 1.0.0 to
	// 0.0.0 would close the ring 0, 4, 1, 0, and binding it to 4.0.0 the ring 4, 1, 4.
	ASSERT_EQ(VOV_System_Bind(&fs, &osd), 0);
	ASSERT_EQ(VOV_System_Bind(&osd, &enc), 0);
	// Group g0-0 exists with outputs 0 to 2, so outputs 3 and -1 are reported by group name. The
	// other source cases name no existing group and are reported by their numbers: device 24 and
	// group 6 lie outside the table, while 0.1.0 lies inside it but was never created.
	struct Case {
		BindCell src, dst;
		const char *message;
	} cases[] = {
	        {{0, 0, 3}, {3, 0, 0}, "system_bind() error: invalid SRC:g0-0()\n"},
	        {{0, 0, -1}, {3, 0, 0}, "system_bind() error: invalid SRC:g0-0()\n"},
	        {{24, 0, 0}, {3, 0, 0}, "system_bind() error: invalid src channel(24.0.0)\n"},
	        {{-1, 0, 0}, {3, 0, 0}, "system_bind() error: invalid src channel(-1.0.0)\n"},
	        {{0, 6, 0}, {3, 0, 0}, "system_bind() error: invalid src channel(0.6.0)\n"},
	        {{0, 1, 0}, {3, 0, 0}, "system_bind() error: invalid src channel(0.1.0)\n"},
	        {{0, 0, 0}, {3, 6, 0}, "system_bind() error: invalid dst channel(3.6.0)\n"},
	        // A module its own observer, and a source reachable from the destination.
	        {{3, 0, 0}, {3, 0, 0}, "system_bind() error: invalid dst channel(3.0.0)\n"},
	        {{1, 0, 0}, {0, 0, 0}, "system_bind() error: invalid dst channel(0.0.0)\n"},
	        {{1, 0, 0}, {4, 0, 0}, "system_bind() error: invalid dst channel(4.0.0)\n"},
	};
	for (auto &c : cases) {
		// The log is marked anew for each case because the first two expect the same text; without
		// it, the second could pass on the message of the first.
		media_board().mark_log();
		EXPECT_EQ(VOV_System_Bind(&c.src, &c.dst), -1) << c.message;
		EXPECT_THAT(media_board().messages(), Contains(c.message));
	}
	BindCell found;
	ASSERT_EQ(VOV_System_GetBindbyDest(&enc, &found), 0) << "refusals change no binding";
	EXPECT_TRUE(same(found, osd));

	media_board().mark_log();
	EXPECT_EQ(VOV_System_Bind(nullptr, &enc), -1);
	EXPECT_EQ(VOV_System_UnBind(&fs, nullptr), -1);
	EXPECT_EQ(VOV_System_GetBindbyDest(&enc, nullptr), -1);
	EXPECT_EQ(VOV_System_GetBindbyDest(nullptr, &found), -1);
	// The match is exact, so each refused call logs one line. GetBindbyDest takes the destination
	// first, which is why a null second argument is reported as the source and a null first one as
	// the destination.
	EXPECT_THAT(media_board().messages(),
	            ElementsAre("VOV_System_Bind(): src channel is NULL\n",
	                        "VOV_System_UnBind(): dst channel is NULL\n",
	                        "VOV_System_GetBindbyDest(): src channel is NULL\n",
	                        "VOV_System_GetBindbyDest(): dst channel is NULL\n"));
}

TEST_F(BindTest, ASixthObserverFailsTheBind)
{
	ASSERT_TRUE(make_group(0, 0, 3, keep));
	for (int i = 0; i < 6; i++)
		ASSERT_TRUE(make_group(1, i, 1, keep));
	BindCell fs{0, 0, 1};
	// Five observers on one output are accepted. The sixth group exists and is in range, so the
	// bind below can fail only for want of room.
	for (int i = 0; i < 5; i++) {
		BindCell enc{1, i, 0};
		ASSERT_EQ(VOV_System_Bind(&fs, &enc), 0);
	}
	BindCell sixth{1, 5, 0};
	EXPECT_EQ(printed_by([&] { EXPECT_EQ(VOV_System_Bind(&fs, &sixth), -1); }),
	          "g0-0 add_observer error: Can't add more observers\n");
}

TEST_F(BindTest, UnbindingAnUnboundPairSucceedsAndReportsTheMissingObserver)
{
	ASSERT_TRUE(make_group(0, 0, 3, keep));
	ASSERT_TRUE(make_group(1, 0, 1, keep));
	BindCell fs{0, 0, 0}, enc{1, 0, 0}, nowhere{1, 5, 0};
	// Both groups exist, so the unbind returns 0 although there was nothing to remove; the missing
	// observer is merely printed.
	EXPECT_EQ(printed_by([&] { EXPECT_EQ(VOV_System_UnBind(&fs, &enc), 0); }),
	          "g0-0 remove_observer error: Can't find observer: g1-0\n");
	// Group index 5 is within the table but was never created there, and a cell without a group
	// makes the unbind fail.
	EXPECT_EQ(VOV_System_UnBind(&fs, &nowhere), -1);
	EXPECT_THAT(media_board().messages(),
	            Contains("system_unbind() error: invalid dst channel(1.5.0)\n"));
	ASSERT_EQ(VOV_System_Bind(&fs, &enc), 0);
	EXPECT_EQ(VOV_System_UnBind(&fs, &enc), 0);
	BindCell found;
	EXPECT_EQ(VOV_System_GetBindbyDest(&enc, &found), -1);
}

// However often the pair was bound, the unbind succeeds and no frame of the source reaches the
// destination afterwards.
TEST_F(BindTest, AnUnbindLeavesThePairUnboundHoweverOftenItWasBound)
{
	Group *fs = make_group(0, 0, 3, keep);
	ASSERT_TRUE(make_group(1, 0, 1, keep));
	BindCell fs_cell{0, 0, 0}, enc{1, 0, 0};
	struct Case {
		int binds;
		const char *printed;
	} cases[] = {
	        {0, "g0-0 remove_observer error: Can't find observer: g1-0\n"},
	        {1, ""},
	        {2, ""},
	        {5, ""},
	};
	// The cases share one pair of groups, so each relies on the unbind before it having cleared
	// the pair. Five binds is also the number of observers one output is shown to accept above, so
	// the last case fits even if each repeat takes a slot.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.binds);
		for (int i = 0; i < c.binds; i++)
			ASSERT_EQ(VOV_System_Bind(&fs_cell, &enc), 0);
		EXPECT_EQ(printed_by([&] { EXPECT_EQ(VOV_System_UnBind(&fs_cell, &enc), 0); }),
		          c.printed);
		EXPECT_EQ(fs->module->nr_observers, 0);
		BindCell found;
		EXPECT_EQ(VOV_System_GetBindbyDest(&enc, &found), -1);
	}
}

TEST_F(BindTest, AttachAndDetachKeepTheChain)
{
	make_pipeline_groups();
	// Output 1 rather than 0, so that the checks after the attach and the detach show that the
	// output number survives both.
	BindCell fs{0, 0, 1}, osd{4, 0, 0}, enc{1, 0, 0}, found;
	ASSERT_EQ(VOV_System_Bind(&fs, &enc), 0);

	// The OSD goes in between: 0.0.1 to 1.0.0 becomes 0.0.1 to 4.0.0 to 1.0.0, with the old source
	// now feeding the OSD.
	ASSERT_EQ(vov::system_attach(&osd, &enc), 0);
	ASSERT_EQ(VOV_System_GetBindbyDest(&enc, &found), 0);
	EXPECT_TRUE(same(found, osd));
	ASSERT_EQ(VOV_System_GetBindbyDest(&osd, &found), 0);
	EXPECT_TRUE(same(found, fs));

	// Detaching joins the two ends again, and the OSD is left with no source of its own.
	ASSERT_EQ(vov::system_detach(&osd, &enc), 0);
	ASSERT_EQ(VOV_System_GetBindbyDest(&enc, &found), 0);
	EXPECT_TRUE(same(found, fs));
	EXPECT_EQ(VOV_System_GetBindbyDest(&osd, &found), -1);
}

TEST_F(BindTest, AnAttachWhoseLastBindFailsLeavesTheOldBinding)
{
	make_pipeline_groups();
	// Group g4-0 has outputs 0 to 2, so the cell 4.0.3 names an existing group but cannot act as a
	// source. That makes the bind from it to the encoder the one that fails.
	BindCell fs{0, 0, 1}, bad_output{4, 0, 3}, enc{1, 0, 0}, found;
	ASSERT_EQ(VOV_System_Bind(&fs, &enc), 0);
	EXPECT_EQ(vov::system_attach(&bad_output, &enc), -1);
	EXPECT_THAT(media_board().messages(),
	            Contains("system_attach() error: attach g1-0 error\n"));
	ASSERT_EQ(VOV_System_GetBindbyDest(&enc, &found), 0);
	EXPECT_TRUE(same(found, fs));
	EXPECT_EQ(VOV_System_GetBindbyDest(&bad_output, &found), -1) << "the cell was taken out";
	// One observer means a full return to the old state: two would mean that the OSD stayed bound
	// beside the encoder, none that the encoder was not bound again.
	EXPECT_EQ(vov::group_get_module(0, 0)->nr_observers, 1);
}

TEST_F(BindTest, TheDumpShowsTheFirstSourceAndItsTree)
{
	make_pipeline_groups();
	// Without a binding no group counts as a source, so the dump fails after listing the groups.
	// They are listed by device number, 0, 1, 4, although they were created in the order 0, 4, 1.
	EXPECT_EQ(vov::system_bind_dump(), -1);
	EXPECT_THAT(media_board().messages(),
	            ElementsAre("enumerate: g0-0(0, 0)\n", "enumerate: g1-0(1, 0)\n",
	                        "enumerate: g4-0(4, 0)\n",
	                        "system_bind_dump() error: No source found\n"));

	BindCell fs{0, 0, 0}, osd{4, 0, 0}, enc{1, 0, 0};
	ASSERT_EQ(VOV_System_Bind(&fs, &osd), 0);
	ASSERT_EQ(VOV_System_Bind(&osd, &enc), 0);
	media_board().mark_log();
	EXPECT_EQ(vov::system_bind_dump(), 0);
	EXPECT_THAT(media_board().messages(), Contains("Source:g0-0(0, 0)\n"));
	EXPECT_THAT(media_board().messages(), Contains("g0-0-0->g4-0\n"));
	EXPECT_THAT(media_board().messages(), Contains("    g4-0-0->g1-0\n"));
}

TEST_F(BindTest, GroupsOutsideTheTableAreRefused)
{
	EXPECT_EQ(vov::create_group(24, 0, "x", keep), nullptr);
	EXPECT_EQ(vov::create_group(-1, 0, "x", keep), nullptr);
	EXPECT_EQ(vov::create_group(0, 6, "x", keep), nullptr);
	EXPECT_EQ(vov::create_group(0, -1, "x", keep), nullptr);
	Group *group = make_group(2, 2, 1, keep);
	ASSERT_TRUE(group);
	// A refused destroy must leave the group in place: the lookups below still find it, and the
	// fixture destroys it later under its real device number, 2.
	EXPECT_EQ(vov::destroy_group(group, 24), -1);
	EXPECT_EQ(vov::destroy_group(nullptr, 2), -1);
	EXPECT_EQ(vov::group_get_module(2, 2), group->module);
	int dev = -1, grp = -1;
	EXPECT_EQ(vov::group_find_module(group->module, &dev, &grp), 0);
	// Both numbers are checked at once: device 2 and group 2 give 2 * 10 + 2 = 22.
	EXPECT_EQ(dev * 10 + grp, 22);
	EXPECT_EQ(vov::group_find_module(nullptr, nullptr, nullptr), -1);
}

TEST_F(BindTest, ALeafGroupReleasesItsFramesAndTheFrameSourceNever)
{
	Group *enc = make_group(1, 0, 1, keep);
	Group *fs = make_group(0, 0, 3, keep);
	Group *bare = make_group(2, 0, 1, keep);
	// Covers a group that has no device to tell which kind it is; its frame must still be
	// released.
	bare->device = nullptr;
	for (Group *group : {enc, fs, bare}) {
		VBMFrame *frame = take_frame();
		ASSERT_TRUE(frame);
		group->module->update(group->module, &frame);
		// The group's worker handles the frame on its own thread, so the counts below mean
		// something only after this flush.
		vov::flush_module_tree_sync(group->module);
	}
	EXPECT_EQ(producer_.returned_.load(), 2) << "the encoder's and the deviceless group's";
	// Three frames went out and two came back, so the pool of 8 holds 7; the missing one is the
	// frame given to device 0.
	EXPECT_EQ(producer_.held(), size_t(zercam::test::kTestPoolFrames - 1));
}

// Holds the worker inside the update callback until its module is being freed.
int hold_until_freed(Group *group, VBMFrame *)
{
	// The stop request comes with the destruction of the group, so a test using this callback must
	// destroy the group or the worker never leaves the loop.
	zercam::test::wait_until([group] { return group->module->thread.stop_requested(); });
	return 0;
}

TEST_F(BindTest, AFreedGroupGivesBackTheFramesStillQueuedUnlessItIsTheFrameSources)
{
	for (int dev : {1, 0}) {
		Group *group = make_group(dev, 0, 1, hold_until_freed);
		// The producer's count runs on across both rounds, so each round compares against its own
		// starting value.
		int returned = producer_.returned_;
		for (int i = 0; i < 4; i++) {
			VBMFrame *frame = take_frame();
			group->module->update(group->module, &frame);
		}
		// Four frames were sent: pending reaches 3 once the worker has taken the first into the
		// callback. Waiting for that fixes the split between one held frame and three queued ones
		// before the group goes.
		zercam::test::wait_until(
		        [group] { return vov::module_load(group->module).pending == 3; });
		forget(group);
		EXPECT_EQ(vov::destroy_group(group, dev), 0);
		// The encoder's worker released the frame it held, the module the three queued.
		EXPECT_EQ(producer_.returned_ - returned, dev == 1 ? 4 : 0) << dev;
	}
	// The round for device 0 leaves its four frames out, and their pointers were not kept, so the
	// frames are reached again by index.
	for (int i = 0; i < zercam::test::kTestPoolFrames; i++)
		VBMUnLockFrame(VBMGetFrameByIndex(zercam::test::kTestPool, i));
}

TEST_F(BindTest, DestroyingABoundGroupUnlinksItFromItsSourceAndItsObservers)
{
	make_group(0, 0, 3, offer_on_all_outputs);
	Group *osd = make_group(4, 0, 3, offer_on_all_outputs);
	Group *enc = make_group(1, 0, 1, keep);
	BindCell fs_cell{0, 0, 0}, osd_cell{4, 0, 0}, enc_cell{1, 0, 0};
	ASSERT_EQ(VOV_System_Bind(&fs_cell, &osd_cell), 0);
	ASSERT_EQ(VOV_System_Bind(&osd_cell, &enc_cell), 0);
	// The OSD sits in the middle of the chain, so its destruction has to clear a link on both
	// sides: the observer entry in the source and the subject of the encoder.
	forget(osd);
	ASSERT_EQ(vov::destroy_group(osd, 4), 0);
	EXPECT_EQ(vov::group_get_module(0, 0)->nr_observers, 0);
	EXPECT_EQ(enc->module->subject, nullptr);
	EXPECT_EQ(vov::group_get_module(4, 0), nullptr);
	BindCell found;
	EXPECT_EQ(VOV_System_GetBindbyDest(&enc_cell, &found), -1);
}

// Eight threads bind, unbind, destroy and re-create their groups while a producer feeds a source
// that offers every frame on its three outputs.
TEST_F(BindTest, BindingWhileFramesFlowLosesNoFrameAndReleasesNoneTwice)
{
	constexpr int kThreads = 8;
	constexpr int kRounds = 100;
	// The source on device 2 is the one group all threads share; their own groups sit on devices
	// 10 to 17, so no two threads create or destroy in the same table cell.
	Group *source = make_group(2, 0, 3, offer_on_all_outputs);
	ASSERT_TRUE(source);
	std::atomic<bool> feeding{true};
	std::thread producer([&] {
		while (feeding) {
			VBMFrame *frame = nullptr;
			// The pool has 8 frames, and getting one fails while all are out. That is normal under
			// load, so the producer yields and tries again.
			if (VBMGetFrame(zercam::test::kTestPool, &frame) != 0) {
				std::this_thread::yield();
				continue;
			}
			// This is the reference the source's group takes over; offer_on_all_outputs adds one
			// for each observer beyond the first.
			VBMLockFrame(frame);
			source->module->update(source->module, &frame);
		}
	});
	// Sized before the threads start and never resized, because the groups keep pointers to its
	// elements.
	std::vector<vov::Device> devices(kThreads);
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		threads.emplace_back([&, t] {
			// Even threads chain a pass-on group and a leaf, odd ones bind a leaf
			// directly.
			int dev = 10 + t;
			devices[t].dev_id = dev;
			// The threads spread over the source's three outputs: 0, 3 and 6 use output 0, 1, 4
			// and 7 output 1, 2 and 5 output 2.
			BindCell src{2, 0, t % 3}, middle{dev, 0, 0}, leaf{dev, 1, 0};
			for (int round = 0; round < kRounds; round++) {
				Group *a =
				        vov::create_group(dev, 0, "middle", offer_on_all_outputs);
				Group *b = vov::create_group(dev, 1, "leaf", BindTest::keep);
				a->device = b->device = &devices[t];
				// The middle group feeds the leaf from output 0, so it needs an output count that
				// covers it; the leaf is never used as a source.
				a->nr_outputs = 1;
				if (t % 2 == 0) {
					// The chain is built from its far end, so the leaf is already bound when
					// frames begin to reach the middle group. The other branch instead inserts the
					// middle group into a link that may already carry frames.
					vov::system_bind(&middle, &leaf);
					vov::system_bind(&src, &middle);
				} else {
					vov::system_bind(&src, &leaf);
					vov::system_attach(&middle, &leaf);
				}
				// The unbind runs in rounds 0, 3, 6 and so on, the detach in 0, 5, 10 and so on.
				// In a round such as 1 neither runs, and the groups are destroyed with their links
				// in place.
				if (round % 3 == 0)
					vov::system_unbind(&src, &middle);
				if (round % 5 == 0)
					vov::system_detach(&middle, &leaf);
				// Odd rounds destroy the middle group first, even rounds the leaf, so links are
				// torn down from either end.
				vov::destroy_group(round % 2 ? a : b, dev);
				vov::destroy_group(round % 2 ? b : a, dev);
			}
		});
	}
	for (auto &thread : threads)
		thread.join();
	// The producer keeps feeding until the last thread has finished, so the final destructions
	// also run under load. The flush comes after it has stopped, since frames still queued in the
	// source would otherwise count as lost.
	feeding = false;
	producer.join();
	vov::flush_module_tree_sync(source->module);

	EXPECT_EQ(producer_.held(), size_t(zercam::test::kTestPoolFrames)) << "no frame lost";
	// The fixture resets the returned count after filling the pool, so both counts start at zero
	// and agree once all frames are back.
	EXPECT_EQ(producer_.given_.load(), producer_.returned_.load());
	EXPECT_THAT(media_board().messages(), Not(Contains(HasSubstr("fvol->ref"))))
	        << "no frame released twice";
}

} // namespace

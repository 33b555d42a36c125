// Binding against stuck and vanishing modules: an observer whose ring stays full holds up its
// source's worker alone, never the bind table; an unbind racing a group's destruction frees
// nothing twice and leaves no observer behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "src/vov/core/module/bind.h"
#include "src/vov/core/module/group_table.h"
#include "tests/vov/core/module/frame_gate.h"
#include "tests/vov/core/module/media_board.h"
#include "vov_system.h"

namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using vov::Group;
using zercam::test::media_board;
using zercam::test::offer_on_all_outputs;
using zercam::test::wait_until;

// Long enough for any bind operation on a loaded machine; a frozen bind table never ends.
constexpr auto kHang = 60s;

int keep(Group *, VBMFrame *)
{
	return 0;
}

// Holds every update of its group until opened.
struct StuckConsumer {
	std::mutex mutex;
	std::condition_variable changed;
	int entered = 0;
	bool open = false;

	static StuckConsumer &instance()
	{
		static StuckConsumer stuck;
		return stuck;
	}

	static int update(Group *, VBMFrame *)
	{
		StuckConsumer &self = instance();
		std::unique_lock lock(self.mutex);
		self.entered++;
		self.changed.notify_all();
		self.changed.wait(lock, [&self] { return self.open; });
		return 0;
	}

	void reset()
	{
		std::lock_guard lock(mutex);
		entered = 0;
		open = false;
	}

	void release()
	{
		std::lock_guard lock(mutex);
		open = true;
		changed.notify_all();
	}
};

class BindLifetimeTest : public zercam::test::MediaFixture {};

TEST_F(BindLifetimeTest, AStuckObserverHoldsUpNeitherAnUnbindNorAnUnrelatedLookup)
{
	StuckConsumer &stuck = StuckConsumer::instance();
	stuck.reset();
	Group *source = make_group(2, 0, 3, offer_on_all_outputs);
	Group *observer = make_group(1, 0, 1, StuckConsumer::update);
	ASSERT_TRUE(make_group(3, 0, 3, keep));
	ASSERT_TRUE(make_group(4, 0, 1, keep));
	BindCell source_cell{2, 0, 0}, observer_cell{1, 0, 0}, other_src{3, 0, 1},
	        other_dst{4, 0, 0};
	ASSERT_EQ(VOV_System_Bind(&source_cell, &observer_cell), 0);
	ASSERT_EQ(VOV_System_Bind(&other_src, &other_dst), 0);

	// One frame inside the stuck update, sixteen queued behind it and one more in the source's
	// worker, waiting for a slot: one frame with a reference for each pass.
	constexpr int kPasses = 1 + vov::kModuleRingSlots + 1;
	VBMFrame *frame = take_frame();
	ASSERT_TRUE(frame);
	for (int i = 1; i < kPasses; i++)
		VBMLockFrame(frame);
	std::thread feeder([&] {
		for (int i = 0; i < kPasses; i++) {
			VBMFrame *pass = frame;
			source->module->update(source->module, &pass);
		}
	});
	wait_until([&] {
		vov::ModuleLoad from = vov::module_load(source->module);
		return vov::module_load(observer->module).pending == vov::kModuleRingSlots &&
		       from.pending == 0 && from.busy;
	});

	std::mutex mutex;
	std::condition_variable done_changed;
	bool done = false;
	int unbound = 1, looked_up = 1;
	BindCell found{};
	std::thread control([&] {
		unbound = VOV_System_UnBind(&source_cell, &observer_cell);
		looked_up = VOV_System_GetBindbyDest(&other_dst, &found);
		std::lock_guard lock(mutex);
		done = true;
		done_changed.notify_all();
	});
	bool returned;
	{
		std::unique_lock lock(mutex);
		returned = done_changed.wait_for(lock, kHang, [&] { return done; });
	}
	int entered;
	{
		std::lock_guard lock(stuck.mutex);
		entered = stuck.entered;
	}
	stuck.release();
	control.join();
	feeder.join();
	EXPECT_TRUE(returned) << "the bind table waited on the stuck observer";
	EXPECT_EQ(entered, 1) << "the observer was still stuck when both returned";
	EXPECT_EQ(unbound, 0);
	EXPECT_EQ(looked_up, 0);
	EXPECT_EQ(found.device * 100 + found.group * 10 + found.output, 301);
	EXPECT_EQ(source->module->nr_observers, 0);

	vov::flush_module_tree_sync(source->module);
	vov::flush_module_tree_sync(observer->module);
	EXPECT_EQ(producer_.held(), size_t(zercam::test::kTestPoolFrames))
	        << "every pass came back";
}

// A source fed without pause, a pass-on group bound to it and a destination bound twice to that:
// an unbind of the destination races the destruction of one of the two groups.
TEST_F(BindLifetimeTest, AnUnbindRacingAGroupsDestructionFreesNothingTwiceAndLeavesNoObserver)
{
	constexpr int kRounds = 200;
	Group *root = make_group(2, 0, 3, offer_on_all_outputs);
	ASSERT_TRUE(root);
	std::atomic<bool> feeding{true};
	std::thread producer([&] {
		while (feeding) {
			VBMFrame *frame = take_frame();
			if (!frame) {
				std::this_thread::yield();
				continue;
			}
			root->module->update(root->module, &frame);
		}
	});
	vov::Device device{};
	device.dev_id = 5;
	BindCell root_cell{2, 0, 0}, middle_cell{5, 0, 0}, end_cell{5, 1, 0};
	for (int round = 0; round < kRounds; round++) {
		SCOPED_TRACE(round);
		Group *middle = vov::create_group(5, 0, "middle", offer_on_all_outputs);
		Group *end = vov::create_group(5, 1, "end", keep);
		ASSERT_TRUE(middle && end);
		middle->device = end->device = &device;
		middle->nr_outputs = end->nr_outputs = 1;
		ASSERT_EQ(VOV_System_Bind(&root_cell, &middle_cell), 0);
		ASSERT_EQ(VOV_System_Bind(&middle_cell, &end_cell), 0);
		ASSERT_EQ(VOV_System_Bind(&middle_cell, &end_cell), 0);

		Group *destroyed = round % 2 ? middle : end;
		Group *kept = round % 2 ? end : middle;
		std::thread unbinder([&] { VOV_System_UnBind(&middle_cell, &end_cell); });
		vov::destroy_group(destroyed, 5);
		unbinder.join();

		EXPECT_EQ(kept->module->nr_observers, 0);
		EXPECT_EQ(kept->module->subject, round % 2 ? nullptr : root->module);
		EXPECT_EQ(root->module->nr_observers, round % 2 ? 0 : 1);
		vov::destroy_group(kept, 5);
		EXPECT_EQ(root->module->nr_observers, 0);
	}
	feeding = false;
	producer.join();
	vov::flush_module_tree_sync(root->module);
	EXPECT_EQ(producer_.held(), size_t(zercam::test::kTestPoolFrames)) << "no frame lost";
	EXPECT_THAT(media_board().messages(), Not(Contains(HasSubstr("fvol->ref"))))
	        << "no frame released twice";
}

} // namespace

// Modules: the ring behind a stalled worker, observers, names, the process result, the flush, the
// timing switch and the frames a freed module gives back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "src/vov/core/module/module.h"
#include "tests/support/capture.h"
#include "tests/support/kernel_log.h"
#include "tests/support/temp_root.h"
#include "tests/vov/core/module/frame_gate.h"

namespace {

using testing::ElementsAreArray;
using testing::HasSubstr;
using vov::Module;
using zercam::test::FrameGate;
using zercam::test::printed_by;
using zercam::test::wait_until;

// Lets unique_ptr end a module through vov::FreeModule, also when an ASSERT leaves a test early.
// The tests declare their gates before their modules, so a module is freed while the gate its
// callback uses still exists.
struct ModuleDeleter {
	void operator()(Module *module) const { vov::FreeModule(module); }
};
using ModulePtr = std::unique_ptr<Module, ModuleDeleter>;

// A module whose process callback is GATE.
ModulePtr gated_module(const char *name, FrameGate &gate)
{
	// The private area has room for one pointer: it keeps the gate's address, not a gate, so the
	// gate must outlive the module.
	ModulePtr module(vov::AllocModule(name, sizeof(FrameGate *)));
	if (module) {
		*static_cast<FrameGate **>(vov::module_pri(module.get())) = &gate;
		// Set after the gate's address is stored, so the callback finds its gate from the first
		// message on.
		module->process = FrameGate::process;
	}
	// A refused allocation is passed on as an empty pointer, for the caller to check.
	return module;
}

// Tests that read the kernel log register it before anything logs.
class ModuleTest : public testing::Test {
protected:
	ModuleTest() { zercam::test::kernel_log(); }
};

// Hands update the address of its own parameter, which is gone once this returns. What may stay
// queued is therefore the frame's pointer, and the frame itself must live until the worker is done
// with it.
void offer(Module *module, VBMFrame *frame)
{
	module->update(module, &frame);
}

TEST_F(ModuleTest, RingHoldsSixteenBehindAStalledWorkerAndTheNextProducerWaits)
{
	FrameGate gate;
	ModulePtr module = gated_module("stalled", gate);
	ASSERT_TRUE(module);
	// One frame for the worker to hold, sixteen for the ring, and one more whose producer has to
	// wait: 1 + 16 + 1 = 18.
	VBMFrame frames[18] = {};
	gate.close();
	offer(module.get(), &frames[0]);
	// Frame 0 must have left the ring before the others are offered, or it would take one of the
	// sixteen places and shift the counts below by one.
	gate.wait_seen(1);

	std::atomic<int> accepted{0};
	// The last offer blocks until the gate opens, so posting from the test's own thread would
	// never reach gate.open().
	std::thread producer([&] {
		for (int i = 1; i < 18; i++) {
			offer(module.get(), &frames[i]);
			// Counted after the offer returns: frames 1 to 16 make sixteen, and frame 17 stays
			// uncounted while its offer waits.
			accepted++;
		}
	});
	wait_until([&] { return vov::module_load(module.get()).pending == 16; });
	// With the worker held and sixteen frames queued, the eighteenth cannot get in.
	EXPECT_EQ(accepted.load(), 16);
	// The worker is still inside the callback with frame 0, which pending does not include.
	EXPECT_TRUE(vov::module_load(module.get()).busy);
	EXPECT_EQ(accepted.load(), 16);
	gate.open();
	// Joined before the flush, so that all eighteen frames have been posted when the flush starts.
	producer.join();
	vov::flush_module_tree_sync(module.get());

	std::vector<VBMFrame *> order;
	for (auto &frame : frames)
		order.push_back(&frame);
	// Compares addresses in sequence, which shows that the frame that had to wait did not overtake
	// the queued ones.
	EXPECT_THAT(gate.seen(), ElementsAreArray(order));
	EXPECT_EQ(module->processed.load(), 18);
}

TEST_F(ModuleTest, AStopEndsAPostWaitingOnAFullRingWithNothingQueued)
{
	FrameGate gate;
	ModulePtr module = gated_module("full", gate);
	ASSERT_TRUE(module);
	VBMFrame frames[18] = {};
	gate.close();
	offer(module.get(), &frames[0]);
	gate.wait_seen(1);
	// Frames 1 to 16 fill the ring without blocking, since the worker already has frame 0. Frame
	// 17 is left for the post that is to be refused.
	for (int i = 1; i < 17; i++)
		offer(module.get(), &frames[i]);

	std::stop_source stop;
	// Starts at 1, so the -1 expected below can only come from module_post.
	std::atomic<int> result{1};
	std::thread producer([&] {
		VBMFrame *frame = &frames[17];
		result = vov::module_post(module.get(), &frame, stop.get_token());
	});
	// The stop may come before or after the producer begins to wait. Both must end in -1, because
	// the closed gate keeps the ring full.
	stop.request_stop();
	producer.join();
	EXPECT_EQ(result.load(), -1);
	// Still sixteen: the refused post neither added its frame nor pushed another out.
	EXPECT_EQ(vov::module_load(module.get()).pending, 16);
	gate.open();
	vov::flush_module_tree_sync(module.get());
	EXPECT_EQ(module->processed.load(), 17) << "the refused frame never reached the worker";
}

TEST_F(ModuleTest, RemovingOneOfTwoObserversKeepsFramesFlowingAndFreesItsEntry)
{
	FrameGate source_gate, first_gate, second_gate, third_gate;
	ModulePtr source = gated_module("source", source_gate);
	ModulePtr first = gated_module("first", first_gate);
	ModulePtr second = gated_module("second", second_gate);
	ModulePtr third = gated_module("third", third_gate);
	VBMFrame frame{};
	VBMFrame *slot = &frame;

	ASSERT_EQ(source->add_observer(source.get(), first.get(), &slot), 0);
	ASSERT_EQ(source->add_observer(source.get(), second.get(), &slot), 0);
	EXPECT_EQ(first->subject, source.get());
	ASSERT_EQ(source->remove_observer(source.get(), first.get()), 0);
	EXPECT_EQ(source->nr_observers, 1);
	EXPECT_EQ(first->subject, nullptr);
	EXPECT_EQ(source->observers[0].module, nullptr) << "the other entries do not move";

	// Entry 0 is empty now, so the delivery has to pass over the gap to reach second in entry 1.
	offer(source.get(), &frame);
	second_gate.wait_seen(1);
	// The new observer takes the freed entry 0 instead of a place behind second.
	ASSERT_EQ(source->add_observer(source.get(), third.get(), &slot), 0);
	EXPECT_EQ(source->observers[0].module, third.get());
	offer(source.get(), &frame);
	third_gate.wait_seen(1);
	second_gate.wait_seen(2);
	// After the flush first has had its chance to receive both frames, so its empty record means
	// that removal took effect.
	vov::flush_module_tree_sync(source.get());
	EXPECT_TRUE(first_gate.seen().empty());

	// Removing first a second time finds no entry: the call returns -1 and prints the source's
	// name and the observer's.
	EXPECT_EQ(printed_by([&] {
		          EXPECT_EQ(source->remove_observer(source.get(), first.get()), -1);
	          }),
	          "source remove_observer error: Can't find observer: first\n");
}

TEST_F(ModuleTest, ASixthObserverIsRefused)
{
	FrameGate gate;
	ModulePtr source = gated_module("source", gate);
	std::vector<ModulePtr> observers;
	VBMFrame *slot = nullptr;
	// The six modules can share a gate because this test offers no frame.
	for (int i = 0; i < 6; i++)
		observers.push_back(gated_module(("obs" + std::to_string(i)).c_str(), gate));
	for (int i = 0; i < 5; i++)
		ASSERT_EQ(source->add_observer(source.get(), observers[i].get(), &slot), 0);
	EXPECT_EQ(printed_by([&] {
		          EXPECT_EQ(source->add_observer(source.get(), observers[5].get(), &slot),
		                    -1);
	          }),
	          "source add_observer error: Can't add more observers\n");
	// The refused sixth leaves the count at the five entries already filled.
	EXPECT_EQ(source->nr_observers, 5);
}

// Reads the comm file of each task under /proc/self/task and returns the threads' names, one to a
// line.
std::string thread_names()
{
	std::string names;
	for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
		std::ifstream comm(task.path() / "comm");
		std::string name;
		std::getline(comm, name);
		// The newline after each name lets a search for a name between two newlines match it
		// whole, not as the start of a longer one.
		names += name + "\n";
	}
	return names;
}

TEST_F(ModuleTest, NamesOfSixteenCharactersAreKeptWholeAndLongerOnesRefused)
{
	FrameGate gate;
	ModulePtr module = gated_module("0123456789abcdef", gate);
	ASSERT_TRUE(module);
	EXPECT_STREQ(module->name, "0123456789abcdef");
	VBMFrame frame{};
	offer(module.get(), &frame);
	// Once the callback has seen the frame, the worker thread is surely running and can be listed.
	gate.wait_seen(1);
	// The kernel keeps fifteen characters of a thread's name.
	EXPECT_THAT(thread_names(), HasSubstr("\n0123456789abcde\n"));

	// Seventeen characters, a null name and a negative private size are all refused with a null
	// module; the text is checked for the long name.
	std::string printed = printed_by([&] {
		EXPECT_EQ(vov::AllocModule("0123456789abcdefg", 0), nullptr);
		EXPECT_EQ(vov::AllocModule(nullptr, 0), nullptr);
		EXPECT_EQ(vov::AllocModule("negative", -1), nullptr);
	});
	EXPECT_THAT(printed, HasSubstr("The length of name 17 is longer that 16\n"));
}

// Appends the frame to the vector whose address is in the second pointer of the private area. The
// first pointer is the gate's.
int record_post(void *pri, VBMFrame *frame)
{
	static_cast<std::vector<VBMFrame *> *>(static_cast<void **>(pri)[1])->push_back(frame);
	return 0;
}

TEST_F(ModuleTest, AFailedProcessNotifiesNoObserverButPostStillRuns)
{
	FrameGate gate, observer_gate;
	std::vector<VBMFrame *> posted;
	// Room for two pointers: the gate's address stays first, where gated_module also puts it, and
	// record_post's vector follows.
	ModulePtr module(vov::AllocModule("failing", sizeof(FrameGate *) + sizeof(void *)));
	ModulePtr observer = gated_module("observer", observer_gate);
	auto *pri = static_cast<void **>(vov::module_pri(module.get()));
	pri[0] = &gate;
	pri[1] = &posted;
	module->process = FrameGate::process;
	module->post = record_post;
	VBMFrame frame{};
	VBMFrame *slot = &frame;
	ASSERT_EQ(module->add_observer(module.get(), observer.get(), &slot), 0);

	gate.set_result(-1);
	offer(module.get(), &frame);
	// The vector has no lock of its own, so it is read after the flush, when the worker has
	// finished with the message.
	vov::flush_module_tree_sync(module.get());
	EXPECT_EQ(posted, std::vector<VBMFrame *>{&frame});
	EXPECT_TRUE(observer_gate.seen().empty());

	gate.set_result(0);
	offer(module.get(), &frame);
	// With a result of 0 the same frame does reach the observer, so the silence before came from
	// the failure and not from a missing link.
	observer_gate.wait_seen(1);
	vov::flush_module_tree_sync(module.get());
	EXPECT_EQ(posted.size(), 2u);
}

TEST_F(ModuleTest, WithoutAProcessCallbackMessagesAreDropped)
{
	ModulePtr module(vov::AllocModule("dropper", 0));
	VBMFrame frame{};
	// Twenty messages are more than the ring's sixteen places, so this loop would hang if the
	// worker did not drain them without a callback.
	for (int i = 0; i < 20; i++)
		offer(module.get(), &frame);
	offer(module.get(), nullptr);
	vov::flush_module_tree_sync(module.get());
	EXPECT_EQ(vov::module_load(module.get()).pending, 0);
	// Dropped messages do not count as processed.
	EXPECT_EQ(module->processed.load(), 0);
}

TEST_F(ModuleTest, FlushReturnsAtOnceWhenIdleAndAfterItsPatienceWhenStuck)
{
	FrameGate gate;
	ModulePtr module = gated_module("flushed", gate);
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(vov::flush_module_tree_sync(module.get()), 0);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
	        << "an idle module is not waited for";

	VBMFrame frame{};
	gate.close();
	offer(module.get(), &frame);
	gate.wait_seen(1);
	start = std::chrono::steady_clock::now();
	// A flush that gives up returns 0 as well, so the elapsed time is what tells the two outcomes
	// apart.
	EXPECT_EQ(vov::flush_module_tree_sync(module.get()), 0);
	EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5100));
	// Lets the worker leave the callback before the module and its gate are destroyed.
	gate.open();
}

TEST_F(ModuleTest, TheTimingSwitchLogsEveryMessageWhileTheMarkerExists)
{
	zercam::test::TempRoot root;
	root.write_file("/tmp/module", "");
	FrameGate gate;
	ModulePtr module = gated_module("timed", gate);
	// The log is shared by the whole process; remembering its length limits the checks to what
	// this test adds.
	size_t first = zercam::test::kernel_log()->records().size();
	VBMFrame frame{};
	offer(module.get(), &frame);
	offer(module.get(), &frame);
	// Both messages must be processed while the marker exists, so the flush comes before its
	// removal.
	vov::flush_module_tree_sync(module.get());
	std::filesystem::remove(root.host_path("/tmp/module"));
	offer(module.get(), &frame);
	vov::flush_module_tree_sync(module.get());

	auto messages = zercam::test::log_messages(first);
	// Two lines for each of the two timed messages, and none for the third, sent after the marker
	// was removed.
	ASSERT_EQ(messages.size(), 4u);
	// The first timed message has no earlier one to measure from, so its gap is exactly 0; the
	// second one's gap can be any number.
	EXPECT_EQ(messages[0], "line:178, [timed] gap elapsed:0usec, active:0usec\n");
	EXPECT_THAT(messages[1], testing::MatchesRegex("line:203 \\[timed\\] elapsed:[0-9]+usec, "
	                                               "active:[0-9]+usec\n"));
	EXPECT_THAT(messages[2],
	            testing::MatchesRegex("line:178, \\[timed\\] gap elapsed:[0-9]+usec, "
	                                  "active:[0-9]+usec\n"));
}

// The switch is not looked for on every message: one put in place after a message found it
// missing is seen within the look-again delay, from the first timed message on.
TEST_F(ModuleTest, TheTimingSwitchPutInPlaceWhileMessagesFlowIsSeen)
{
	zercam::test::TempRoot root;
	FrameGate gate;
	ModulePtr module = gated_module("timed", gate);
	size_t first = zercam::test::kernel_log()->records().size();
	VBMFrame frame{};
	// Flushing after each message means its log lines are complete before the loop below looks for
	// them.
	auto one_message = [&] {
		offer(module.get(), &frame);
		vov::flush_module_tree_sync(module.get());
	};
	one_message();
	EXPECT_TRUE(zercam::test::log_messages(first).empty());
	root.write_file("/tmp/module", "");
	// Bounds the loop, so a switch that is never noticed fails the test instead of hanging it.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (zercam::test::log_messages(first).empty() &&
	       std::chrono::steady_clock::now() < deadline)
		one_message();
	auto messages = zercam::test::log_messages(first);
	// The loop stops at the first message that logs anything, which leaves just that message's two
	// lines.
	ASSERT_EQ(messages.size(), 2u);
	EXPECT_EQ(messages[0], "line:178, [timed] gap elapsed:0usec, active:0usec\n");
	std::filesystem::remove(root.host_path("/tmp/module"));
}

} // namespace

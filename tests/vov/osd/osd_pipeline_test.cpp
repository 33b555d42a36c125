// An OSD group between a test producer and observer groups: who gets each frame, the references
// it carries, the post callback of frames still being written and its real-time switch.
#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "tests/vov/osd/osd_fixture.h"

#include "platform/sim/init_process.h"
#include "src/vov/core/module/group_table.h"
#include "src/vov/core/vbm/vbm_volumes.h"
#include "src/vov/osd/osd_group.h"
#include "tests/support/video/frame_pool.h"
#include "tests/vov/osd/draw_recorder.h"
#include "vov_system.h"

namespace vov::osd {
namespace {

using testing::ElementsAre;
using zercam::test::DrawRecorder;

constexpr int kFrames = 8;
constexpr int kSourceDevice = 5;
constexpr int kSinkDevice = 1;

// The groups bound below the OSD: each records the frames it gets and can hold them in its
// update until opened.
class Sinks {
public:
	// Runs as a group's update function, a plain pointer without an object, hence the static
	// instance_. The frame is recorded before the wait, so wait_seen() can return while the sink
	// still holds it. Waiting releases the mutex, which lets the test read the list or open the
	// gate.
	static int update(Group *group, VBMFrame *frame)
	{
		Sinks &self = *instance_;
		std::unique_lock lock(self.mutex_);
		self.seen_[group->group_index].push_back(frame);
		self.changed_.notify_all();
		self.changed_.wait(lock, [&self] { return self.open_; });
		return 0;
	}

	// Counts from the last forget(), not from this call, and has no time limit: a frame that never
	// arrives hangs the test.
	void wait_seen(int sink, size_t count)
	{
		std::unique_lock lock(mutex_);
		changed_.wait(lock, [&] { return seen_[sink].size() >= count; });
	}
	std::vector<VBMFrame *> seen(int sink)
	{
		std::lock_guard lock(mutex_);
		return seen_[sink];
	}
	void forget()
	{
		std::lock_guard lock(mutex_);
		for (auto &seen : seen_)
			seen.clear();
	}
	void set_open(bool open)
	{
		std::lock_guard lock(mutex_);
		open_ = open;
		changed_.notify_all();
	}

	Sinks() { instance_ = this; }

private:
	static inline Sinks *instance_;
	std::mutex mutex_;
	std::condition_variable changed_;
	// Indexed by the sink's group index, which add_sink() sets to the OSD output it is bound to: 0
	// to 2.
	std::vector<VBMFrame *> seen_[3];
	bool open_ = true;
};

// Hands the incoming frame on as output 0 without copying, so the sinks can be checked for the
// very pointers that were sent.
int pass_on(Group *group, VBMFrame *frame)
{
	group->outputs[0] = frame;
	return 0;
}

class OsdPipelineTest : public OsdFixture {
protected:
	void SetUp() override
	{
		OsdFixture::SetUp();
		recorder_ = &DrawRecorder::install();
		producer_.emplace(kFrames);
		ASSERT_TRUE(producer_->ready());
		source_ = make_group(kSourceDevice, 0, "src-0", pass_on, 1);
		// The group must exist before osd_ is read from the device's table and before the source
		// is bound to it; 4 is the OSD's device id in the bind cells.
		ASSERT_EQ(VOV_OSD_CreateGroup(0), 0);
		ASSERT_EQ(VOV_OSD_Start(0), 0);
		osd_ = ctx().device->groups[0];
		BindCell src{kSourceDevice, 0, 0}, dst{4, 0, 0};
		ASSERT_EQ(VOV_System_Bind(&src, &dst), 0);
	}
	void TearDown() override
	{
		// The OSD group goes first, then the groups on either side. The frame pool outlives them
		// all, since they pass its frames around.
		VOV_OSD_DestroyGroup(0);
		remove_sinks();
		destroy_group(source_, kSourceDevice);
		group_table_clear();
		producer_.reset();
		OsdFixture::TearDown();
	}

	Group *make_group(int dev_id, int index, const char *name,
	                  int (*update)(Group *, VBMFrame *), int outputs)
	{
		// The deque keeps earlier devices at their address when one is added, which a vector would
		// not; groups hold pointers to them.
		devices_.emplace_back();
		devices_.back().dev_id = dev_id;
		Group *group = create_group(dev_id, index, name, update);
		group->nr_outputs = outputs;
		group->device = &devices_.back();
		return group;
	}

	// A sink group bound to the OSD's output OUTPUT.
	void add_sink(int output)
	{
		std::string name = "sink-" + std::to_string(output);
		sinks_groups_.push_back(
		        make_group(kSinkDevice, output, name.c_str(), Sinks::update, 1));
		BindCell src{4, 0, output}, dst{kSinkDevice, output, 0};
		ASSERT_EQ(VOV_System_Bind(&src, &dst), 0);
	}

	void remove_sinks()
	{
		// Also forgets the recorded frames, so the next set of sinks counts from zero.
		for (Group *group : sinks_groups_)
			destroy_group(group, kSinkDevice);
		sinks_groups_.clear();
		sinks_.forget();
	}

	// A frame of the pool with the producer's one reference, sent down the pipeline.
	VBMFrame *send(uint8_t mode = 0, uintptr_t line_reg = 0)
	{
		VBMFrame *frame = producer_->take();
		EXPECT_NE(frame, nullptr);
		// Mode and line counter are set before the post, because the pipeline may read the frame
		// as soon as it has it.
		frame->mode = mode;
		frame->line_reg = line_reg;
		EXPECT_EQ(module_post(source_->module, &frame, {}), 0);
		return frame;
	}

	// Reference counts and the post pointer are read after this, once the work queued from the
	// source downwards is done.
	void wait_idle() { flush_module_tree_sync(source_->module); }

	// Gives -1 for a frame the volumes do not know, so that case cannot pass for a count of 0.
	static int refs(VBMFrame *frame) { return frame_volumes().ref(frame).value_or(-1); }

	std::optional<zercam::test::FramePool> producer_;
	Sinks sinks_;
	DrawRecorder *recorder_ = nullptr;
	Group *source_ = nullptr;
	Group *osd_ = nullptr;
	std::deque<Device> devices_;
	std::vector<Group *> sinks_groups_;
};

TEST_F(OsdPipelineTest, EachObserverGetsTheFrameThroughItsOwnOutput)
{
	// One sink, three sinks, and one on output 2 with outputs 0 and 1 unbound: a frame must reach
	// an output whose lower neighbours have no observer.
	const std::vector<int> layouts[] = {{0}, {0, 1, 2}, {2}};
	for (const std::vector<int> &outputs : layouts) {
		SCOPED_TRACE(testing::Message()
		             << outputs.size() << " sinks from output " << outputs.front());
		for (int output : outputs)
			add_sink(output);
		std::vector<VBMFrame *> sent;
		for (int i = 0; i < 3; i++)
			sent.push_back(send());
		for (int output : outputs) {
			sinks_.wait_seen(output, 3);
			// Compares pointers and order: each sink gets the same three frames, in the order
			// sent.
			EXPECT_EQ(sinks_.seen(output), sent);
		}
		wait_idle();
		for (VBMFrame *frame : sent)
			EXPECT_EQ(refs(frame), 0);
		EXPECT_EQ(producer_->held(), size_t(kFrames)) << "every frame went back";
		EXPECT_EQ(osd_->module->post, nullptr) << "complete frames need no post callback";
		remove_sinks();
	}
}

TEST_F(OsdPipelineTest, WithoutObserversTheFrameGoesBack)
{
	// Mode 1 with a line counter would install the post callback if a sink were bound, as the next
	// test shows; without one it must stay null.
	VBMFrame *frame = send(1, 0x1000);
	recorder_->wait_lists(1);
	wait_idle();
	EXPECT_EQ(refs(frame), 0);
	EXPECT_EQ(producer_->held(), size_t(kFrames));
	EXPECT_EQ(osd_->module->post, nullptr);
}

int (*g_osd_post)(void *, VBMFrame *);
std::vector<int> g_post_refs;

// The OSD's post callback, with the frame's references as it begins.
int counting_post(void *pri, VBMFrame *frame)
{
	// Read before the real callback runs, so the reference that callback gives up is still
	// counted.
	g_post_refs.push_back(frame_volumes().ref(frame).value_or(-1));
	return g_osd_post(pri, frame);
}

TEST_F(OsdPipelineTest, AFrameStillBeingWrittenInstallsThePostCallback)
{
	add_sink(0);
	// Empties the log so that the check at the end sees just the scheduling change made by this
	// test.
	plat::sim::init_process().clear();
	// Mode 1 without a line counter (missing or unmapped) is a complete frame.
	for (uintptr_t line_reg : {uintptr_t(0), UINTPTR_MAX})
		send(1, line_reg);
	sinks_.wait_seen(0, 2);
	wait_idle();
	EXPECT_EQ(osd_->module->post, nullptr);

	VBMFrame *written = send(1, 0x1000);
	sinks_.wait_seen(0, 3);
	wait_idle();
	ASSERT_NE(osd_->module->post, nullptr);
	EXPECT_EQ(refs(written), 0);
	std::vector<int> passes;
	for (const auto &call : recorder_->take())
		passes.push_back(call.pass);
	// The two complete frames give one pass 0 each; the third gives pass 0 and then pass 1.
	EXPECT_THAT(passes, ElementsAre(0, 0, 0, 1))
	        << "only the frame being written gets a second pass";

	// From now on every frame carries one more reference until the post callback has run.
	g_osd_post = osd_->module->post;
	// Exchanged while the pipeline is idle, and after the original was saved, which
	// counting_post() needs to call.
	osd_->module->post = counting_post;
	// With the gate shut, the sink stays inside its update and keeps its reference while the post
	// callback counts. If it could finish early, the count might be 1 instead of 2.
	sinks_.set_open(false);
	VBMFrame *complete = send();
	VBMFrame *another = send(1, 0x1000);
	// Three frames came before, so 4 means the first of these two has arrived. The second is not
	// waited for, as the sink is still held in the first.
	sinks_.wait_seen(0, 4);
	// The second frame's second pass follows both post callbacks' counts.
	recorder_->wait_lists(3);
	// Must come after the counts and before wait_idle(), which would otherwise wait for a sink
	// that cannot finish.
	sinks_.set_open(true);
	wait_idle();
	EXPECT_THAT(g_post_refs, ElementsAre(2, 2)) << "the sink's and the post callback's";
	EXPECT_EQ(refs(complete), 0);
	EXPECT_EQ(refs(another), 0);
	EXPECT_EQ(producer_->held(), size_t(kFrames));

	std::string sched = "sched OSD-0 " + std::to_string(SCHED_RR) + " 50";
	EXPECT_THAT(plat::sim::init_process().log().texts(), ElementsAre(sched))
	        << "the worker switches once";
	// Asks for the calling thread's own policy: the switch to real time must affect the worker and
	// not the thread that sends the frames.
	int policy;
	sched_param param;
	pthread_getschedparam(pthread_self(), &policy, &param);
	EXPECT_EQ(policy, SCHED_OTHER);
}

} // namespace
} // namespace vov::osd

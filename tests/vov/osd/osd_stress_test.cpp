// Four threads create, delete, change, register, unregister, re-layer and show regions while two
// groups draw frames as fast as the pool gives them: every pass must list each registered region
// once and never one that is not registered, and each group's worker switches to real time once.
// Meant for the ThreadSanitizer build.
#include <sched.h>

#include <atomic>
#include <deque>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "tests/vov/osd/osd_fixture.h"

#include "platform/sim/init_process.h"
#include "src/vov/core/module/group_table.h"
#include "src/vov/osd/osd_group.h"
#include "tests/support/video/frame_pool.h"
#include "vov_system.h"

namespace vov::osd {
namespace {

// The line counter of the frames still being written: every row written.
alignas(4) uint32_t g_line_counter = 0xffff0000u;

constexpr int kFrames = 6;
constexpr int kFramesPerGroup = 900;
// The first frame is still being written, so the post callback is there from the start: every
// third frame gets a second pass.
constexpr int kPassesPerGroup = kFramesPerGroup + kFramesPerGroup / 3;
constexpr int kThreads = 4;
// Handles of each thread: some stay registered in both groups, some are never registered, the
// rest come and go.
constexpr int kSteady = 2;
constexpr int kNever = 2;
constexpr int kChurn = 8;
constexpr int kPerThread = kSteady + kNever + kChurn;

enum class Role { Steady, Never, Churn };

Role role_of(int handle)
{
	int i = handle % kPerThread;
	return i < kSteady ? Role::Steady : i < kSteady + kNever ? Role::Never : Role::Churn;
}

// What the passes showed: one word per kind of violation, counted by the drawing workers.
struct PassCheck {
	std::atomic<int> passes{0};
	std::atomic<int> duplicates{0};
	std::atomic<int> missing_steady{0};
	std::atomic<int> never_registered{0};
	std::atomic<int> frames_done[kOsdGroups]{};
	// Passes per group; the group travels in the frame's time stamp.
	std::atomic<int> group_passes[kOsdGroups]{};
};

constexpr int64_t kGroupTime = 1000000;

PassCheck g_check;

int check_list(VBMFrame *frame, OSDGrpRgnSlot *head, OSDContext *, int)
{
	bool seen[kOsdRegions] = {};
	int steady = 0;
	for (const OSDGrpRgnSlot *slot = head; slot; slot = slot->next) {
		int h = slot->handle;
		if (seen[h])
			g_check.duplicates++;
		seen[h] = true;
		if (h < kThreads * kPerThread && role_of(h) == Role::Steady)
			steady++;
		if (h >= kThreads * kPerThread || role_of(h) == Role::Never)
			g_check.never_registered++;
	}
	if (steady != kThreads * kSteady)
		g_check.missing_steady++;
	g_check.passes++;
	std::atomic<int> &group = g_check.group_passes[frame->info.timeStamp / kGroupTime];
	group++;
	group.notify_all();
	return 0;
}

// Reads the pixels it is handed, so a change that raced the pass would show.
int touch_bitmap(VBMFrame *, const OSDRgnAttr *attr, OSDGrpRgnSlot *, int)
{
	volatile uint8_t first = *reinterpret_cast<const uint8_t *>(attr->data);
	(void)first;
	return 0;
}

class OsdStressTest : public OsdFixture {
protected:
	// Thread T's calls on its own handles until both groups drew all their frames.
	void churn(int t)
	{
		std::mt19937 rng(unsigned(t + 1));
		auto pick = [&rng](int n) {
			return std::uniform_int_distribution<int>(0, n - 1)(rng);
		};
		const int first = t * kPerThread;
		std::vector<uint8_t> pixels(16 * 16 * 4, uint8_t(t + 1));
		while (g_check.frames_done[0] < kFramesPerGroup ||
		       g_check.frames_done[1] < kFramesPerGroup) {
			int h = first + pick(kPerThread);
			int g = pick(2);
			Role role = role_of(h);
			OSDGrpRgnAttr grp{};
			grp.show = pick(2);
			grp.layer = pick(4);
			static const uint32_t types[] = {1, 2, 3, 4, 5, 6};
			OSDRgnAttr attr = rgn(types[pick(6)], 0, 0, pick(16), pick(16), 17,
			                      uintptr_t(pixels.data()));
			OSDRgnTimestamp ts{uint64_t(pick(1000)), {}};
			switch (pick(8)) {
			case 0:
				if (role == Role::Churn) {
					VOV_OSD_DeleteRgn(h);
					VOV_OSD_CreateRgn(&attr);
				}
				break;
			case 1:
				VOV_OSD_SetRgnAttr(h, &attr);
				break;
			case 2:
				if (role == Role::Churn)
					VOV_OSD_RegisterRgn(h, g, pick(2) ? &grp : nullptr);
				break;
			case 3:
				if (role == Role::Churn)
					VOV_OSD_UnRegisterRgn(h, g);
				break;
			case 4:
				VOV_OSD_SetGrpRgnAttr(h, g, &grp);
				break;
			case 5:
				VOV_OSD_ShowRgn(h, g, pick(2));
				break;
			case 6:
				attr.type = 4;
				VOV_OSD_SetRgnAttrWithTimestamp(h, &attr, &ts);
				break;
			case 7: {
				OSDRgnAttrData data{uintptr_t(pixels.data()), 1};
				VOV_OSD_UpdateRgnAttrData(h, &data);
				break;
			}
			}
		}
	}

	// Sends group G its frames, every third still being written, and waits for their passes.
	void feed(int g)
	{
		Module *module = ctx().device->groups[g]->module;
		int sent = 0;
		while (sent < kFramesPerGroup) {
			VBMFrame *frame = frames_->take();
			if (!frame)
				continue;
			frame->mode = sent % 3 == 0 ? 1 : 0;
			frame->line_reg = reinterpret_cast<uintptr_t>(&g_line_counter);
			frame->info.timeStamp = g * kGroupTime + sent * 40;
			module_post(module, &frame, {});
			sent++;
		}
		std::atomic<int> &passes = g_check.group_passes[g];
		for (int seen = passes; seen < kPassesPerGroup; seen = passes)
			passes.wait(seen);
		g_check.frames_done[g] = kFramesPerGroup;
	}

	std::optional<zercam::test::FramePool> frames_;
};

TEST_F(OsdStressTest, PassesListEachRegisteredRegionOnceWhileEverythingChanges)
{
	osd_set_drawers({nullptr, nullptr, touch_bitmap, check_list});
	frames_.emplace(kFrames);
	ASSERT_TRUE(frames_->ready());
	for (int h = 0; h < kThreads * kPerThread; h++) {
		ASSERT_EQ(VOV_OSD_CreateRgn(rgn(4, 0, 0, 7, 7)), h);
		for (int g = 0; g < 2 && role_of(h) == Role::Steady; g++)
			ASSERT_EQ(VOV_OSD_RegisterRgn(h, g, nullptr), 0);
	}
	// Each group hands its frames to a sink, so the post callback is installed.
	std::deque<Device> devices(2);
	std::vector<Group *> sinks;
	for (int g = 0; g < 2; g++) {
		ASSERT_EQ(VOV_OSD_CreateGroup(g), 0);
		ASSERT_EQ(VOV_OSD_Start(g), 0);
		std::string name = "sink-" + std::to_string(g);
		sinks.push_back(create_group(1, g, name.c_str(), nullptr));
		sinks.back()->nr_outputs = 1;
		devices[size_t(g)].dev_id = 1;
		sinks.back()->device = &devices[size_t(g)];
		BindCell src{4, g, 0}, dst{1, g, 0};
		ASSERT_EQ(VOV_System_Bind(&src, &dst), 0);
	}
	{
		std::vector<std::jthread> threads;
		for (int g = 0; g < 2; g++)
			threads.emplace_back([this, g] { feed(g); });
		for (int t = 0; t < kThreads; t++)
			threads.emplace_back([this, t] { churn(t); });
	}
	for (int g = 0; g < 2; g++) {
		ASSERT_EQ(VOV_OSD_DestroyGroup(g), 0);
		destroy_group(sinks[size_t(g)], 1);
	}
	group_table_clear();
	frames_.reset();
	osd_set_drawers({});

	// Two groups, each frame one first pass, every third one a second.
	EXPECT_EQ(g_check.passes, 2 * kPassesPerGroup);
	EXPECT_EQ(g_check.duplicates, 0);
	EXPECT_EQ(g_check.missing_steady, 0);
	EXPECT_EQ(g_check.never_registered, 0);

	std::string round_robin = " " + std::to_string(SCHED_RR) + " 50";
	EXPECT_THAT(plat::sim::init_process().log().texts(),
	            testing::UnorderedElementsAre("sched OSD-0" + round_robin,
	                                          "sched OSD-1" + round_robin))
	        << "once per group, however many frames it posted";
}

} // namespace
} // namespace vov::osd

// Groups and binds churned on six threads while channel 0 streams and a seventh thread toggles it:
// every frame reference comes back, none twice, and no flush of the disable meets a freed module.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// The rig before the media core: the rig's driver requests bear the kernel's names, which the
// core's <linux/videodev2.h> would make macros.
#include "tests/vov/framesource/fs_rig.h"

#include "src/vov/core/module/bind.h"
#include "src/vov/core/module/device_group.h"
#include "tests/support/child_deadline.h"
#include "vov_framesource.h"
#include "vov_system.h"
#include "vov_vbm.h"

namespace {

using namespace std::chrono_literals;
using zercam::test::holds;

constexpr int kChurners = 6;
// Rounds, not a duration: the faults showed within a few dozen rounds, and a count keeps the
// test's cost the same on a loaded machine.
constexpr int kRounds = 40;
// The toggler ends with the churners, or after this many disables at the latest.
constexpr int kMaxToggles = 400;
// Devices of no owner here: neither 0 nor 6, which keep their frames.
constexpr int kFirstDevice = 10;

// Offers each frame on every output, one reference for each observer beyond the first.
int pass_on(vov::Group *group, VBMFrame *frame)
{
	std::fill(std::begin(group->outputs), std::end(group->outputs), frame);
	for (int i = 1; i < group->module->nr_observers; i++)
		VBMLockFrame(frame);
	return 0;
}

// Has no observer, so group_update gives the frame back.
int leaf(vov::Group *, VBMFrame *)
{
	return 0;
}

// One churning thread's pair of groups: a pass-on group and a leaf behind one output of channel 0.
class Chain {
public:
	explicit Chain(int index)
	        : source_{vov::DEVICE_ID_FRAMESOURCE, 0, index % 3},
	          middle_{kFirstDevice + index, 0, 0}, leaf_{kFirstDevice + index, 1, 0}
	{
		device_.dev_id = kFirstDevice + index;
	}

	bool create()
	{
		groups_[0] = vov::create_group(device_.dev_id, 0, "pass-on", pass_on);
		groups_[1] = vov::create_group(device_.dev_id, 1, "leaf", leaf);
		for (vov::Group *group : groups_) {
			if (!group)
				return false;
			group->device = &device_;
			group->nr_outputs = 1;
		}
		return true;
	}

	// Channel 0 feeds the leaf, the pass-on group is put between and, in half the rounds,
	// taken out again and the leaf unbound.
	void bind_round(int round)
	{
		VOV_System_Bind(&source_, &leaf_);
		vov::system_attach(&middle_, &leaf_);
		if (round % 2 == 0) {
			vov::system_detach(&middle_, &leaf_);
			VOV_System_UnBind(&source_, &leaf_);
		}
	}

	// Unbinds what bind_round left bound in ROUND.
	void unbind_round(int round)
	{
		if (round % 2 == 0)
			return;
		VOV_System_UnBind(&middle_, &leaf_);
		VOV_System_UnBind(&source_, &middle_);
	}

	// Destroys both groups, the leaf first in odd rounds.
	void destroy(int round)
	{
		if (round % 2)
			std::swap(groups_[0], groups_[1]);
		for (vov::Group *&group : groups_) {
			vov::destroy_group(group, device_.dev_id);
			group = nullptr;
		}
	}

private:
	vov::Device device_{};
	BindCell source_, middle_, leaf_;
	std::array<vov::Group *, 2> groups_{};
};

struct Churn {
	const char *name;
	// Whether each round makes and destroys its groups (half of them while bound), or keeps
	// them and only changes the binds.
	bool groups_each_round;
};

void PrintTo(const Churn &churn, std::ostream *os)
{
	*os << churn.name;
}

class ChurnTest : public zercam::test::FrameSourceRig, public testing::WithParamInterface<Churn> {
protected:
	void SetUp() override
	{
		clock_ = plat::sim::ClockMode::paced;
		FrameSourceRig::SetUp();
	}

	bool churn(bool groups_each_round)
	{
		FrameSourceChnAttr attr = nv12_attr(4);
		if (!holds(VOV_FrameSource_CreateChn(0, &attr) == 0 &&
		                   VOV_FrameSource_EnableChn(0) == 0,
		           "channel 0 did not start"))
			return false;
		std::atomic<int> churning{kChurners};
		std::atomic<bool> groups_ok{true};
		std::vector<std::thread> threads;
		for (int t = 0; t < kChurners; t++) {
			threads.emplace_back([&, t] {
				Chain chain(t);
				bool made = groups_each_round || chain.create();
				for (int round = 0; made && round < kRounds; round++) {
					if (groups_each_round && !(made = chain.create()))
						break;
					chain.bind_round(round);
					if (groups_each_round)
						chain.destroy(round);
					else
						chain.unbind_round(round);
				}
				if (!groups_each_round && made)
					chain.destroy(0);
				if (!made)
					groups_ok = false;
				churning--;
			});
		}
		int toggles = 0;
		bool enabled = true;
		while (churning > 0 && toggles < kMaxToggles) {
			if (enabled)
				toggles++;
			if ((enabled ? VOV_FrameSource_DisableChn(0)
			             : VOV_FrameSource_EnableChn(0)) == 0)
				enabled = !enabled;
		}
		for (auto &thread : threads)
			thread.join();
		if (!enabled && VOV_FrameSource_EnableChn(0) != 0)
			return holds(false, "channel 0 did not start again");
		return holds(groups_ok, "a group could not be made") &&
		       holds(VBMFlushFrame(0) == 0, "a frame of channel 0 kept a reference") &&
		       holds(VOV_FrameSource_DisableChn(0) == 0, "the last disable failed") &&
		       holds(soc().channel_stats(0).held == 0,
		             "the simulator still lends a buffer") &&
		       holds(no_message_has("fvol->ref"), "a frame was released twice") &&
		       holds(no_message_has("VBMReleaseFrame failed"), "a release failed");
	}

	bool no_message_has(const std::string &text)
	{
		auto logged = messages();
		return std::none_of(logged.begin(), logged.end(), [&](const std::string &line) {
			return line.find(text) != std::string::npos;
		});
	}
};

TEST_P(ChurnTest, EveryFrameComesBackOnceWhileGroupsAndBindsChurn)
{
	zercam::test::expect_child_succeeds_within(
	        240s, [this] { return churn(GetParam().groups_each_round); });
}

INSTANTIATE_TEST_SUITE_P(Churns, ChurnTest,
                         testing::Values(Churn{"GroupsMadeAndDestroyed", true},
                                         Churn{"BindsOnly", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

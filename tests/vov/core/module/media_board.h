// A test's media core: the allocator board, one pool of small frames handed out by a counting
// producer, and groups that are destroyed with the fixture.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "src/vov/core/module/device_group.h"
#include "tests/support/alloc_board.h"
#include "vov_vbm.h"

namespace zercam::test {

inline AllocBoard &media_board()
{
	static AllocBoard instance;
	return instance;
}

// Holds the frames of one pool that are not out; counts what it gave and got back.
class CountingProducer {
public:
	static int dequeue(VBMFrame *scratch, void *user)
	{
		auto *self = static_cast<CountingProducer *>(user);
		std::lock_guard lock(self->mutex_);
		if (self->held_.empty())
			return -1;
		scratch->info.index = self->held_.front();
		self->held_.pop_front();
		self->given_++;
		return 0;
	}

	static int queue(VBMFrame *frame, void *user)
	{
		auto *self = static_cast<CountingProducer *>(user);
		std::lock_guard lock(self->mutex_);
		self->held_.push_back(frame->info.index);
		self->returned_++;
		return 0;
	}

	size_t held()
	{
		std::lock_guard lock(mutex_);
		return held_.size();
	}

	VBMInterface iface{dequeue, queue};
	std::mutex mutex_;
	std::deque<int> held_;
	std::atomic<int> given_{0};
	std::atomic<int> returned_{0};
};

inline constexpr int kTestPool = 3;
inline constexpr int kTestPoolFrames = 8;

class MediaFixture : public testing::Test {
protected:
	MediaFixture()
	{
		media_board();
		VBMPoolConfig config{};
		config.fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
		config.fmt.fmt.pix.width = 64;
		config.fmt.fmt.pix.height = 64;
		config.fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
		config.nr_frames = kTestPoolFrames;
		EXPECT_EQ(VBMCreatePool(kTestPool, &config, &producer_.iface, &producer_), 0);
		EXPECT_EQ(VBMFillPool(kTestPool), 0);
		producer_.returned_ = 0;
		media_board().mark_log();
	}
	~MediaFixture() override
	{
		for (auto [group, dev] : groups_)
			vov::destroy_group(group, dev);
		vov::group_table_clear();
		VBMDestroyPool(kTestPool);
	}

	// A group the fixture destroys, with NR_OUTPUTS outputs, on a device of DEV_ID.
	vov::Group *make_group(int dev_id, int grp_index, int nr_outputs,
	                       int (*update)(vov::Group *, VBMFrame *))
	{
		std::string name = "g" + std::to_string(dev_id) + "-" + std::to_string(grp_index);
		vov::Group *group = vov::create_group(dev_id, grp_index, name.c_str(), update);
		if (!group)
			return nullptr;
		group->nr_outputs = nr_outputs;
		devices_.emplace_back();
		devices_.back().dev_id = dev_id;
		group->device = &devices_.back();
		groups_.emplace_back(group, dev_id);
		return group;
	}

	// Forgets GROUP, which the test destroyed itself.
	void forget(vov::Group *group)
	{
		std::erase_if(groups_, [group](auto entry) { return entry.first == group; });
	}

	// A frame of the pool with one reference, as a producer hands it to a group.
	VBMFrame *take_frame()
	{
		VBMFrame *frame = nullptr;
		if (VBMGetFrame(kTestPool, &frame) != 0)
			return nullptr;
		EXPECT_EQ(VBMLockFrame(frame), 0);
		return frame;
	}

	CountingProducer producer_;
	std::deque<vov::Device> devices_;
	std::vector<std::pair<vov::Group *, int>> groups_;
};

// The update callback of a group that offers each frame on all its outputs, with one reference
// for every observer.
inline int offer_on_all_outputs(vov::Group *group, VBMFrame *frame)
{
	for (auto &output : group->outputs)
		output = frame;
	for (int i = 1; i < group->module->nr_observers; i++)
		VBMLockFrame(frame);
	return 0;
}

} // namespace zercam::test

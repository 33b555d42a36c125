/*
 * A pacing thread copies clip frames into pool frames and posts them to a source group, from which
 * they run through the IVS group to the leaves. Frame indices leave and re-enter the pool through
 * the producer's queue. The running count of posted frames picks the clip frame and is also the
 * time stamp, so a leaf's list shows which frames arrived and in what order. Group updates are
 * plain functions, so they find their leaf through two globals, which is why only one rig may
 * exist at a time.
 */
#include "tests/vov/ivs/ivs_rig.h"

#include <gtest/gtest.h>

#include <cstring>

#include "src/vov/core/module/group_table.h"
#include "src/vov/core/module/system_modules.h"
#include "vov_ivs.h"
#include "vov_system.h"

namespace zercam::test {

namespace {

// The leaves of the rig that exists; rigs do not overlap.
std::atomic<CountingLeaf *> g_leaf{nullptr};
std::atomic<CountingLeaf *> g_second_leaf{nullptr};

} // namespace

// Hands out the index that came back longest ago and fills in nothing else; -1 says that no frame
// is free.
int PoolProducer::dequeue(VBMFrame *scratch, void *user)
{
	auto *self = static_cast<PoolProducer *>(user);
	std::lock_guard lock(self->mutex_);
	if (self->held_.empty())
		return -1;
	scratch->info.index = self->held_.front();
	self->held_.pop_front();
	return 0;
}

int PoolProducer::queue(VBMFrame *frame, void *user)
{
	auto *self = static_cast<PoolProducer *>(user);
	std::lock_guard lock(self->mutex_);
	self->held_.push_back(frame->info.index);
	self->returned_++;
	self->changed_.notify_all();
	return 0;
}

int PoolProducer::returned()
{
	std::lock_guard lock(mutex_);
	return returned_;
}

// Compares the present stock, not the total returned_, which only grows. There is no time limit.
void PoolProducer::wait_all_back(int frames)
{
	std::unique_lock lock(mutex_);
	changed_.wait(lock, [&] { return static_cast<int>(held_.size()) == frames; });
}

int CountingLeaf::update(vov::Group *group, VBMFrame *frame)
{
	CountingLeaf *self =
	        group->device->dev_id == kLeafDevice ? g_leaf.load() : g_second_leaf.load();
	std::lock_guard lock(self->mutex_);
	self->seen_.push_back(frame->info.timeStamp);
	self->changed_.notify_all();
	return 0;
}

// seen_ is never cleared, so COUNT runs from the rig's creation: after serves of 3 and 2 frames,
// the last has arrived at 5.
void CountingLeaf::wait_count(size_t count)
{
	std::unique_lock lock(mutex_);
	changed_.wait(lock, [&] { return seen_.size() >= count; });
}

std::vector<int64_t> CountingLeaf::seen()
{
	std::lock_guard lock(mutex_);
	return seen_;
}

namespace {

// The frame source's update: the frame on its output, one reference per observer. The group
// machinery leaves the frame source's frames to it, so one nobody observes goes back here.
int offer(vov::Group *group, VBMFrame *frame)
{
	if (group->module->nr_observers == 0)
		return VBMReleaseFrame(frame);
	group->outputs[0] = frame;
	// The frame arrives with one reference, which covers the first observer; two observers need
	// one more lock.
	for (int i = 1; i < group->module->nr_observers; i++)
		VBMLockFrame(frame);
	return 0;
}

} // namespace

IvsRig::IvsRig(int width, int height, std::vector<uint8_t> raw, int pool_frames)
        : width_(width), height_(height), pool_frames_(pool_frames), raw_(std::move(raw))
{
	VBMPoolConfig config{};
	config.fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	config.fmt.fmt.pix.width = static_cast<uint32_t>(width);
	config.fmt.fmt.pix.height = static_cast<uint32_t>(height);
	config.fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
	config.nr_frames = pool_frames;
	EXPECT_EQ(VBMCreatePool(kIvsTestPool, &config, &producer_.iface, &producer_), 0);
	EXPECT_EQ(VBMFillPool(kIvsTestPool), 0);
	EXPECT_EQ(vov::IVSInit(), 0);
	EXPECT_EQ(VOV_IVS_CreateGroup(0), 0);
	source_device_.dev_id = vov::DEVICE_ID_FRAMESOURCE;
	source_ = vov::create_group(vov::DEVICE_ID_FRAMESOURCE, 0, "Framesource", offer);
	source_->device = &source_device_;
	source_->nr_outputs = 1;
	leaf_device_.dev_id = kLeafDevice;
	g_leaf = &leaf_;
	leaf_group_ = vov::create_group(kLeafDevice, 0, "leaf", CountingLeaf::update);
	leaf_group_->device = &leaf_device_;
	leaf_group_->nr_outputs = 1;
	BindCell fs{vov::DEVICE_ID_FRAMESOURCE, 0, 0}, ivs{vov::DEVICE_ID_IVS, 0, 0},
	        leaf{kLeafDevice, 0, 0};
	EXPECT_EQ(VOV_System_Bind(&fs, &ivs), 0);
	EXPECT_EQ(VOV_System_Bind(&ivs, &leaf), 0);
	board_.mark_log();
}

// The pacer stops first because it uses both the source group and the pool; the pool goes last,
// after the groups its frames pass through.
IvsRig::~IvsRig()
{
	stop_serving();
	vov::IVSExit();
	vov::destroy_group(leaf_group_, kLeafDevice);
	if (second_leaf_group_)
		vov::destroy_group(second_leaf_group_, kSecondLeafDevice);
	g_second_leaf = nullptr;
	vov::destroy_group(source_, vov::DEVICE_ID_FRAMESOURCE);
	g_leaf = nullptr;
	vov::group_table_clear();
	VBMDestroyPool(kIvsTestPool);
}

void IvsRig::serve(int count, std::chrono::nanoseconds period, std::function<void()> before)
{
	// to_serve_ is a plain int, so the previous pacer must have ended before it is written.
	stop_serving();
	to_serve_ = count;
	target_ += count;
	pacer_.start("ivs-test-pacer", [this, period, before](plat::StoppableThread &self) {
		auto next = std::chrono::steady_clock::now();
		while (to_serve_ > 0 && !self.stop_requested()) {
			if (before) {
				// With served_ at 3, frames 0 to 2 have been posted, and three stamps at the leaf
				// mean none is still on its way when the hook runs.
				leaf_.wait_count(static_cast<size_t>(served_.load()));
				before();
			}
			serve_one(self);
			// Counted from the previous deadline, not from now, so one late frame does not shift
			// those after it.
			next += period;
			if (period.count() && !self.sleep_until(next))
				return;
		}
	});
}

// A frame of the pool, filled from the clip and posted to the frame source's group with the
// producer's reference. When the pool is dry (every frame still in the pipeline) the tick waits
// for one to come back, as a capture driver would.
void IvsRig::serve_one(plat::StoppableThread &self)
{
	VBMFrame *frame = nullptr;
	while (VBMGetFrame(kIvsTestPool, &frame) != 0) {
		// Without this check a stop would never end while the pool stays dry; serve's loop then
		// sees the same request and ends.
		if (self.stop_requested())
			return;
		std::this_thread::yield();
	}
	const size_t luma = static_cast<size_t>(width_) * height_;
	// The pool frame's chroma starts after a luma height rounded up to 16 rows, while the clip's
	// follows its luma directly. At 320x180 that is 320 * 192 = 61440 against 57600; at height 176
	// both agree.
	const size_t chroma_at = static_cast<size_t>(width_) * ((height_ + 15) / 16 * 16);
	const size_t frame_bytes = luma * 3 / 2;
	const size_t frames = raw_.size() / frame_bytes;
	// The clip repeats: with 24 frames, frame 30 shows clip frame 6, though its time stamp stays
	// 30. The clip must hold at least one whole frame, as the count is the divisor.
	const uint8_t *src =
	        raw_.data() + (static_cast<size_t>(served_.load()) % frames) * frame_bytes;
	auto *dst = static_cast<uint8_t *>(frame->info.virAddr);
	std::memcpy(dst, src, luma);
	std::memcpy(dst + chroma_at, src + luma, luma / 2);
	frame->info.timeStamp = served_.load();
	VBMLockFrame(frame);
	vov::module_post(source_->module, &frame, self.stop_token());
	served_++;
	to_serve_--;
}

// The leaf comes first: before the pacer has taken a frame the pool is full too, and the last wait
// would return at once.
void IvsRig::wait_served()
{
	leaf_.wait_count(static_cast<size_t>(target_));
	pacer_.stop();
	producer_.wait_all_back(pool_frames_);
}

// Looks at posted frames only, not at the leaf. Stopping before the target is reached would cut
// the serve short.
void IvsRig::wait_paced()
{
	while (served_.load() < target_)
		std::this_thread::yield();
	stop_serving();
}

CountingLeaf &IvsRig::bind_second_leaf()
{
	second_leaf_device_.dev_id = kSecondLeafDevice;
	// Set before the bind, so update finds the leaf from the first frame on.
	g_second_leaf = &second_leaf_;
	second_leaf_group_ = vov::create_group(kSecondLeafDevice, 0, "leaf2", CountingLeaf::update);
	second_leaf_group_->device = &second_leaf_device_;
	second_leaf_group_->nr_outputs = 1;
	BindCell ivs{vov::DEVICE_ID_IVS, 0, 0}, leaf{kSecondLeafDevice, 0, 0};
	EXPECT_EQ(VOV_System_Bind(&ivs, &leaf), 0);
	return second_leaf_;
}

// In this order, because a running pacer could post another frame after the flush.
void IvsRig::stop_serving()
{
	pacer_.stop();
	vov::flush_module_tree_sync(source_->module);
}

// The fill value is one byte, so numbers repeat from frame 256 on.
std::vector<uint8_t> numbered_clip(int width, int height, int frames)
{
	const size_t frame_bytes = static_cast<size_t>(width) * height * 3 / 2;
	std::vector<uint8_t> raw(frame_bytes * frames);
	for (int n = 0; n < frames; n++)
		std::memset(raw.data() + n * frame_bytes, n, frame_bytes);
	return raw;
}

} // namespace zercam::test

/*
 * Runs the frame source against simulated video devices and hands its frames to test consumers.
 * SetUp registers the devices before it starts the frame source, and TearDown undoes this in
 * reverse. A test starts a channel, binds a consumer and steps the SoC one frame at a time; the
 * bound group's update then records each frame under the consumer's mutex and wakes waiting tests.
 * Since that update is a static function given only the group, a mutex-guarded map leads from the
 * group back to its consumer.
 */
#include "tests/vov/framesource/fs_rig.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "src/vov/core/module/bind.h"
#include "src/vov/core/module/group_table.h"
#include "src/vov/core/module/system_modules.h"
#include "src/vov/framesource/framesource.h"
#include "tests/support/kernel_log.h"
#include "tests/support/reserved_memory_board.h"

namespace zercam::test {

namespace {

using namespace std::chrono_literals;

// An upper bound for failing waits only; a wait that succeeds returns as soon as its condition
// holds.
constexpr auto kPatience = 20s;

std::mutex &registry_mutex()
{
	static std::mutex mutex;
	return mutex;
}

std::map<vov::Group *, Consumer *> &registry()
{
	static std::map<vov::Group *, Consumer *> consumers;
	return consumers;
}

} // namespace

bool wait_for(const std::function<bool()> &done)
{
	auto deadline = std::chrono::steady_clock::now() + kPatience;
	while (!done()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::yield();
	}
	return true;
}

// Samples the middle of each bit's block in two bands, the second holding the inverse of the
// first. Two equal samples mean there is no valid code. The first block is the highest bit, so
// samples 1, 0, 1 build 1, 2, 5.
std::optional<uint16_t> read_barcode(const uint8_t *luma, int width)
{
	int block = width / plat::sim::kBarcodeBits;
	uint16_t value = 0;
	for (int bit = 0; bit < plat::sim::kBarcodeBits; bit++) {
		int x = bit * block + block / 2;
		bool one =
		        luma[size_t(plat::sim::kBarcodeBandRows / 2) * size_t(width) + size_t(x)] >
		        128;
		bool complement = luma[size_t(plat::sim::kBarcodeBandRows * 3 / 2) * size_t(width) +
		                       size_t(x)] > 128;
		if (one == complement)
			return std::nullopt;
		value = static_cast<uint16_t>(value << 1 | (one ? 1 : 0));
	}
	return value;
}

std::vector<uint8_t> packed_picture(const std::vector<uint8_t> &frame)
{
	std::vector<uint8_t> out(kPacked);
	size_t luma = size_t(kWidth) * kHeight;
	std::copy_n(frame.data(), luma, out.data());
	// The source chroma starts after the alignment rows: 360 rows round up to 368, so 8 rows of
	// 640 bytes are skipped.
	std::copy_n(frame.data() + kChroma, luma / 2, out.data() + luma);
	return out;
}

Consumer::Consumer(int dev_id, int grp_index)
{
	device_.dev_id = dev_id;
	std::string name = "c" + std::to_string(dev_id) + "-" + std::to_string(grp_index);
	group_ = vov::create_group(dev_id, grp_index, name.c_str(), update);
	EXPECT_NE(group_, nullptr);
	group_->device = &device_;
	group_->nr_outputs = 1;
	dst_ = {dev_id, grp_index, 0};
	std::lock_guard lock(registry_mutex());
	registry()[group_] = this;
}

// Unbinds first and erases the map entry last, because update looks its group up with at(), which
// throws for a missing one.
Consumer::~Consumer()
{
	unbind();
	release_held();
	if (group_)
		vov::destroy_group(group_, device_.dev_id);
	std::lock_guard lock(registry_mutex());
	registry().erase(group_);
}

void Consumer::bind(int chn, int output)
{
	src_ = {vov::DEVICE_ID_FRAMESOURCE, chn, output};
	ASSERT_EQ(VOV_System_Bind(&src_, &dst_), 0);
	// A failed bind returns at the assertion above, so unbind later has nothing to undo.
	bound_ = true;
}

void Consumer::unbind()
{
	if (bound_)
		VOV_System_UnBind(&src_, &dst_);
	bound_ = false;
}

int Consumer::update(vov::Group *group, VBMFrame *frame)
{
	Consumer *self;
	{
		std::lock_guard lock(registry_mutex());
		self = registry().at(group);
	}
	SeenFrame seen{frame, frame->info.index, frame->info.timeStamp, std::nullopt,
	               {},    frame->priv};
	const auto *data = static_cast<const uint8_t *>(frame->info.virAddr);
	seen.barcode = read_barcode(data, frame->info.width);
	// Read once, as keep_bytes may change the count without the mutex while frames arrive.
	size_t bytes = self->byte_count_;
	if (bytes)
		seen.bytes.assign(data, data + bytes);
	std::lock_guard lock(self->mutex_);
	if (self->hold_ > 0) {
		// The group gives back the reference it was handed; a held frame takes its own.
		self->hold_--;
		VBMLockFrame(frame);
		self->held_.push_back(frame);
	}
	self->seen_.push_back(std::move(seen));
	self->changed_.notify_all();
	return 0;
}

bool Consumer::wait_seen(size_t count)
{
	std::unique_lock lock(mutex_);
	// Frames seen before the call count too, as the predicate is tested before waiting.
	return changed_.wait_for(lock, kPatience, [&] { return seen_.size() >= count; });
}

std::vector<SeenFrame> Consumer::seen()
{
	std::lock_guard lock(mutex_);
	return seen_;
}

void Consumer::release_held()
{
	std::vector<VBMFrame *> held;
	{
		std::lock_guard lock(mutex_);
		// Taking the list under the lock lets the references go back without holding it, and a
		// second call finds the list empty.
		held.swap(held_);
	}
	for (VBMFrame *frame : held)
		VBMReleaseFrame(frame);
}

void FrameSourceRig::SetUp()
{
	reserved_memory_root();
	devices_ = plat::sim::make_video_devices({clock_, kWidth, kHeight});
	plat::sim::register_video_devices(devices_);
	soc().gate_capture_on_sensor(false);
	// Marked before the start, so messages() also returns what the initialisation logs.
	messages_mark_ = kernel_log()->records().size();
	ASSERT_EQ(vov::FrameSourceInit(), 0);
}

void FrameSourceRig::TearDown()
{
	// Results are ignored because a test need not have started every channel.
	for (int chn = 0; chn < vov::fs::kChannels; chn++) {
		VOV_FrameSource_DisableChn(chn);
		VOV_FrameSource_DestroyChn(chn);
	}
	EXPECT_EQ(vov::FrameSourceExit(), 0);
	plat::sim::unregister_video_devices();
	devices_ = {};
}

FrameSourceChnAttr FrameSourceRig::nv12_attr(int nr_vbs, int width, int height)
{
	FrameSourceChnAttr attr{};
	attr.picWidth = width;
	attr.picHeight = height;
	attr.pixFmt = 10;
	attr.outFrmRateNum = 25;
	attr.outFrmRateDen = 1;
	attr.nrVBs = nr_vbs;
	attr.type = FS_PHY_CHANNEL;
	return attr;
}

// A failed assertion leaves only this function; the calling test runs on.
void FrameSourceRig::start(int chn, const FrameSourceChnAttr &attr)
{
	ASSERT_EQ(VOV_FrameSource_CreateChn(chn, &attr), 0);
	ASSERT_EQ(VOV_FrameSource_EnableChn(chn), 0);
}

void FrameSourceRig::step_and_wait(int chn)
{
	vov::Module *module = channel_module(chn);
	// The count must be read before the step, or a fast worker could finish first and the wait
	// would never see it rise.
	int32_t before = module->processed.load();
	ASSERT_EQ(soc().step(1), 1);
	ASSERT_TRUE(wait_for([&] { return module->processed.load() > before; }));
}

// The marks have three entries, so CHN must be 0 to 2.
std::vector<std::string> FrameSourceRig::device_log(int chn)
{
	auto texts = channel_device(chn).log().texts();
	std::vector<std::string> fresh(texts.begin() + long(log_mark_[chn]), texts.end());
	log_mark_[chn] = texts.size();
	return fresh;
}

std::vector<std::string> FrameSourceRig::messages()
{
	auto fresh = log_messages(messages_mark_);
	messages_mark_ = kernel_log()->records().size();
	return fresh;
}

int32_t FrameSourceRig::fps_countdown()
{
	return vov::fs::framesource_dev()->fps_countdown.load();
}

uint32_t FrameSourceRig::frame_size(int chn)
{
	return vov::fs::framesource_dev()->channels[chn].frame_size;
}

std::string FrameSourceRig::host_path(const std::string &fixed)
{
	return reserved_memory_root().host_path(fixed);
}

vov::Module *FrameSourceRig::channel_module(int chn)
{
	return vov::fs::framesource_dev()->channels[chn].group->module;
}

// Computes the picture from the sensor, the look of frame SEQ and the channel's geometry at the
// time of the call, without reading the captured buffer.
std::vector<uint8_t> FrameSourceRig::expected(int chn, uint32_t seq)
{
	return plat::sim::expected_frame(soc().sensor(), soc().look(seq),
	                                 soc().channel_geometry(chn));
}

} // namespace zercam::test

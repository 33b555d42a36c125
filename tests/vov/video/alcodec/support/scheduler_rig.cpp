/*
 * Drives an encoder scheduler on the board and contiguous memory found at "/dev/zvpu" and records
 * what its callbacks deliver. A test calls create, which gives the channel its reference and
 * intermediate buffers, then adds stream buffers, queues pictures with encode and waits on the
 * recorded outputs. The callbacks append to outputs_ under mutex_ and signal changed_. The
 * scheduler is handed plain addresses, so the rig keeps each block in channels_ until the
 * scheduler has been shut down.
 */
#include "tests/vov/video/alcodec/support/scheduler_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_fpga/board.h"
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_mutex.h"

namespace alcodec_test {

namespace {

constexpr uint32_t kClock = 800000000;
// POC LSBs of 10 bits, frame numbers of 8, temporal MVP on.
constexpr uint32_t kSpsBits = 0x100000 | 9;
// The length is stored less 4 in bits 4 to 7, so 8 bits become 4; the POC length above is stored
// less 1, so 10 becomes 9.
constexpr uint32_t kAvcFrameNumBits = 4 << 4;

} // namespace

// Profile and size go in between the two default calls: after the first, which would overwrite
// them, and before the second, which works on settings that already name the codec. The result is
// a copy, as the settings end with the function.
TEncChanParam channel_param(AL_EProfile eProfile, uint16_t uWidth, uint16_t uHeight)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	TEncChanParam &ch = settings.tChParam[0];
	ch.eProfile = eProfile;
	ch.uEncWidth = ch.uSrcWidth = uWidth;
	ch.uEncHeight = ch.uSrcHeight = uHeight;
	AL_Settings_SetDefaultParam(&settings);
	if (AL_GET_CODEC(eProfile) == AL_CODEC_AVC) {
		ch.uSpsParam = kSpsBits | kAvcFrameNumBits;
		ch.uPpsParam = 4;
	} else if (AL_GET_CODEC(eProfile) == AL_CODEC_HEVC) {
		ch.uSpsParam = kSpsBits;
		// The shift binds tighter than the or, so this sets bits 0 and 12: 0x1001.
		ch.uPpsParam = 1 | 1 << 12;
	} else {
		AL_Settings_SetDefaultJpegParam(&ch);
	}
	return ch;
}

// Members are initialised in the order of their declaration, and the handle has to come before the
// two addresses that are looked up from it.
DeviceBlock::DeviceBlock(TAllocator *allocator, size_t bytes)
        : allocator_(allocator), handle_(allocator->vtable->pfnAlloc(allocator, bytes)),
          virt_(allocator->vtable->pfnGetVirtualAddr(allocator, handle_)),
          phys_(allocator->vtable->pfnGetPhysicalAddr(allocator, handle_)), size_(bytes)
{
	if (!handle_)
		ADD_FAILURE() << "no device memory for " << bytes << " bytes";
}

DeviceBlock::~DeviceBlock()
{
	allocator_->vtable->pfnFree(allocator_, handle_);
}

// The initialiser list makes the board and the allocator first, because the scheduler is built on
// both. A constructor can't use ASSERT, which returns a value-less return, so a failed start is
// reported with EXPECT.
SchedulerRig::SchedulerRig(int num_core)
        : board_(AL_Board_Create("/dev/zvpu")), dma_(createDmaAllocator("/dev/zvpu"))
{
	EXPECT_EQ(AL_SchedulerEnc_Init(&scheduler_, AL_GetDefaultAllocator(), dma_, board_,
	                               num_core, kClock),
	          0);
}

SchedulerRig::~SchedulerRig()
{
	// Channels that a test already passed to destroy are left out, so none is asked for twice. The
	// others go without a done callback, since nobody waits for it.
	for (auto &[id, chan] : channels_)
		if (std::find(destroyed_.begin(), destroyed_.end(), id) == destroyed_.end())
			AL_SchedulerEnc_DestroyChannel(&scheduler_, id, nullptr, nullptr);
	// The order matters: the scheduler stops before the blocks it was given addresses of are
	// freed, and the board it runs on goes last.
	AL_SchedulerEnc_Deinit(&scheduler_);
	channels_.clear();
	AL_Board_Destroy(board_);
}

// The rig's own address is registered as the callback's user pointer, which is one reason the rig
// can't be copied. On failure no entry is made in channels_, so the destructor has nothing to
// destroy for it.
uint8_t SchedulerRig::create(TEncChanParam param, uint32_t *error, const uint8_t *ep1_template)
{
	uint8_t id = AL_SchedulerEnc_CreateChannel2(&scheduler_, &param, ep1_template, on_end, this,
	                                            error, dma_);
	if (id == AL_SCHEDULER_NO_CHANNEL)
		return id;
	Channel &chan = channels_[id];
	TBufferRequirements req{};
	AL_SchedulerEnc_GetBufferRequirements(&req, &scheduler_, id);
	for (uint32_t i = 0; i < req.uNumRef; i++) {
		auto block = std::make_unique<DeviceBlock>(dma_, req.uRefSize);
		AL_SchedulerEnc_PutRefBuffer(&scheduler_, id, block->phys(), block->virt(),
		                             req.uRefSize, 0, 0, 0);
		chan.refs.push_back(std::move(block));
	}
	// One buffer more than the requirement is handed over: a channel asking for 2 gets 3, and each
	// must be accepted.
	for (uint32_t i = 0; i < req.uNumInterm + 1; i++) {
		auto block = std::make_unique<DeviceBlock>(dma_, req.uIntermSize);
		EXPECT_TRUE(AL_SchedulerEnc_PutIntermBuffer(&scheduler_, id, block->phys(),
		                                            block->virt()));
		chan.interms.push_back(std::move(block));
	}
	// Rounded up to a multiple of 64: a width of 100 gives 128, while 1920 stays as it is.
	chan.pitch = (param.uEncWidth + 63u) / 64u * 64u;
	chan.height = param.uEncHeight;
	// Twice the luma plane leaves room for chroma behind it, which encode places at pitch times
	// height.
	chan.source = std::make_unique<DeviceBlock>(dma_, size_t(chan.pitch) * chan.height * 2);
	for (size_t i = 0; i < chan.source->size(); i++)
		chan.source->virt()[i] = uint8_t(i * 13 + id);
	return id;
}

// The tag is the list's size before the block is added, so numbering goes on over several calls:
// two calls with a count of 3 give tags 0 to 5. A block's address stays valid when the list grows,
// as the list holds pointers.
void SchedulerRig::add_stream_buffers(uint8_t channel, int count, uint32_t bytes, uint32_t offset,
                                      void *meta)
{
	Channel &chan = channels_.at(channel);
	for (int i = 0; i < count; i++) {
		auto block = std::make_unique<DeviceBlock>(dma_, bytes);
		uintptr_t tag = chan.streams.size();
		chan.streams.push_back(std::move(block));
		const DeviceBlock &b = *chan.streams.back();
		AL_SchedulerEnc_PutStreamBuffer(&scheduler_, channel, b.phys(), b.virt(),
		                                uint32_t(b.size()), offset, tag, channel, meta);
	}
}

// Both tags go back unchanged, so the buffer's next output leads to the same block again. It is
// queued with offset 512 and no auxiliary record.
bool SchedulerRig::requeue(const Output &out)
{
	const DeviceBlock &b = stream_buffer(out.channel, out.tag1);
	return AL_SchedulerEnc_PutStreamBuffer(&scheduler_, out.channel, b.phys(), b.virt(),
	                                       uint32_t(b.size()), 512, out.tag1, out.tag2,
	                                       nullptr);
}

const DeviceBlock &SchedulerRig::stream_buffer(uint8_t channel, uintptr_t tag1)
{
	return *channels_.at(channel).streams.at(tag1);
}

bool SchedulerRig::encode(uint8_t channel, uint32_t index, const TEncRequestInfo &request,
                          TBuffer *source)
{
	Channel &chan = channels_.at(channel);
	TEncFrameInfo info{};
	info.iInitQp = 26;
	info.iFrameIdx = index;
	info.uUserWord = index;
	info.pSrc = source;
	TSrcBufAddrs addrs{};
	addrs.uPhysAddrY = chan.source->phys();
	addrs.uPhysAddrUV = chan.source->phys() + chan.pitch * chan.height;
	addrs.uPitchY = chan.pitch;
	// The source's own planes replace all three values together, since the addresses and the pitch
	// must describe the same memory.
	if (source && AL_PixMapBuffer_GetPlaneAddress(source, AL_PLANE_Y)) {
		addrs.uPhysAddrY = AL_PixMapBuffer_GetPlanePhysicalAddress(source, AL_PLANE_Y);
		addrs.uPhysAddrUV = AL_PixMapBuffer_GetPlanePhysicalAddress(source, AL_PLANE_UV);
		addrs.uPitchY = uint32_t(AL_PixMapBuffer_GetPlanePitch(source, AL_PLANE_Y));
	}
	return AL_SchedulerEnc_EncodeOneFrame(&scheduler_, channel, &info, &request, &addrs);
}

bool SchedulerRig::end_stream(uint8_t channel)
{
	return AL_SchedulerEnc_EncodeOneFrame(&scheduler_, channel, nullptr, nullptr, nullptr);
}

// Noting the channel first keeps the destructor from asking again. Its blocks stay in channels_,
// because the destruction is only finished once on_destroyed has run.
void SchedulerRig::destroy(uint8_t channel)
{
	destroyed_.push_back(channel);
	AL_SchedulerEnc_DestroyChannel(&scheduler_, channel, on_destroyed, this);
}

void SchedulerRig::on_destroyed(void *user, uint8_t channel)
{
	auto *rig = static_cast<SchedulerRig *>(user);
	std::lock_guard lock(rig->mutex_);
	// The mutex isn't probed here; scheduler_free is simply set to true, and the destroyed flag
	// tells the record from a real output.
	Output out{channel, false, {}, 0, 0, true};
	out.destroyed = true;
	rig->outputs_.push_back(out);
	rig->changed_.notify_all();
}

size_t SchedulerRig::count(uint8_t channel, bool end_of_stream)
{
	std::lock_guard lock(mutex_);
	size_t n = 0;
	for (const Output &o : outputs_)
		n += o.channel == channel && o.end_of_stream == end_of_stream;
	return n;
}

// The probe needs a thread of its own, because a thread trying a mutex that it may hold itself
// learns nothing reliable. Only the probe writes the flag, and it is read after the join, so it
// needs no atomic.
void SchedulerRig::on_end(void *user, uint8_t channel, const TEncPicStatus *status, uintptr_t tag1,
                          uintptr_t tag2)
{
	auto *rig = static_cast<SchedulerRig *>(user);
	bool free = false;
	// Other threads may hold the mutex for a moment; the delivering thread must not hold it at
	// all, or the probe never gets it.
	std::thread probe([&] {
		auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!free && std::chrono::steady_clock::now() < until) {
			free = rig->scheduler_.Mutex->lock.try_lock();
			if (free)
				rig->scheduler_.Mutex->lock.unlock();
			else
				std::this_thread::yield();
		}
	});
	probe.join();
	Output out{channel, status == nullptr, status ? *status : TEncPicStatus{}, tag1, tag2,
	           free};
	// This comes before mutex_ is taken, so the rig never calls the scheduler with its own lock
	// held, and before the output is recorded, so a waiting test sees it only after the buffer
	// went back. An end of stream has no status and returns no buffer.
	if (rig->requeue_in_callback_ && status)
		rig->requeue(out);
	std::lock_guard lock(rig->mutex_);
	rig->outputs_.push_back(out);
	rig->changed_.notify_all();
}

} // namespace alcodec_test

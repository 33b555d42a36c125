// Disabling a channel while the application still has a hand in it, driven as an application would
// (the public calls, its own threads and callbacks), each case in a process of its own with a
// deadline: the faults guarded here are a use after free, a hang, and capture into memory the
// channel had given away.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vov/framesource/fs_rig.h"

#include "src/vov/core/module/module.h"
#include "tests/support/child_deadline.h"
#include "tests/support/reserved_memory_board.h"
#include "vov_alloc.h"

namespace {

using namespace zercam::test;
using namespace std::chrono_literals;

// Generous: a disable with a held frame waits out the buffer manager's ten-second flush.
constexpr auto kDeadline = 120s;

class DisableTest : public FrameSourceRig {
protected:
	// Makes one frame and waits until channel CHN's update has run for it; false, said, if not.
	bool stepped(int chn)
	{
		vov::Module *module = channel_module(chn);
		int32_t before = module->processed.load();
		return holds(soc().step(1) == 1, "the SoC made no frame") &&
		       holds(wait_for([&] { return module->processed.load() > before; }),
		             "the channel's update did not run");
	}

	static bool has_line(const std::vector<std::string> &lines, const std::string &text)
	{
		return std::any_of(lines.begin(), lines.end(), [&](const std::string &line) {
			return line.find(text) != std::string::npos;
		});
	}

	bool logged(const std::string &text) { return has_line(messages(), text); }

	// No buffer-manager complaint of a reference count or of a hand-back.
	bool counts_kept()
	{
		std::vector<std::string> lines = messages();
		return holds(!has_line(lines, "fvol->ref") &&
		                     !has_line(lines, "releaseFrame failed") &&
		                     !has_line(lines, "fvol is NULL"),
		             "the buffer manager lost count of a frame");
	}

	// Starts channel 0 on the reserved block with a no-copy queue and holds its first frame.
	bool hold_first_frame_of_pool0(FrameInfo **held)
	{
		announce_fast_start();
		FrameSourceChnAttr attr = nv12_attr(kPool0Frames);
		return holds(VOV_FrameSource_CreateChn(0, &attr) == 0 &&
		                     VOV_FrameSource_EnableChn(0) == 0 &&
		                     VOV_FrameSource_SetFrameDepthCopyType(0, 1) == 0 &&
		                     VOV_FrameSource_SetFrameDepth(0, 1) == 0,
		             "channel 0 did not start") &&
		       holds(pool0_on_reserved_block(), "pool 0 is not on the reserved block") &&
		       stepped(0) &&
		       holds(VOV_FrameSource_GetFrame(0, held) == 0, "no frame to hold");
	}

	static bool allocated(uintptr_t vaddr)
	{
		VOVAlloc info{};
		return VOV_Get_Info(&info, vaddr) == 0;
	}

	static constexpr int kPool0Frames = 3;

	// The boot loader's fast start of three 640x360 buffers, for which the allocator reserves
	// pool 0's memory when it starts: before the first allocation of the process.
	static void announce_fast_start()
	{
		reserved_memory_root().write_file(
		        "/proc/cmdline",
		        "console=ttyS1 rmem=64M@0x2a00000 init_vw=640 init_vh=360 nrvbs=3\n");
		reserved_memory_root().write_file("/proc/ncubuf_len", "len=4096\n");
	}

	static bool pool0_on_reserved_block()
	{
		return std::strcmp(VBMGetInstance()[0]->alloc.owner, "RVBMPool0") == 0;
	}
};

// The frame a channel callback locked, as an application keeping a frame past its callback would.
std::atomic<VBMFrame *> g_locked{nullptr};

void lock_first_frame(int, VBMFrame *frame)
{
	VBMFrame *none = nullptr;
	if (g_locked.compare_exchange_strong(none, frame))
		VBMLockFrame(frame);
}

// How the application holds a frame of channel 1 across the disable, and lets it go after.
struct Holder {
	const char *name;
	bool (*arm)();
	// The frame held once a frame went by, or null.
	bool (*hold)(FrameInfo **held);
	int (*release)(FrameInfo *held);
};

const Holder kHolders[] = {
        {"a no-copy queue's frame",
         [] {
	         return VOV_FrameSource_SetFrameDepthCopyType(1, 1) == 0 &&
	                VOV_FrameSource_SetFrameDepth(1, 1) == 0;
         },
         [](FrameInfo **held) { return VOV_FrameSource_GetFrame(1, held) == 0; },
         [](FrameInfo *held) { return VOV_FrameSource_ReleaseFrame(1, held); }},
        {"a frame its callback locked",
         [] {
	         g_locked = nullptr;
	         return VOV_FrameSource_SetChnCallback(1, lock_first_frame) == 0;
         },
         [](FrameInfo **held) {
	         *held = g_locked ? &g_locked.load()->info : nullptr;
	         return *held != nullptr;
         },
         [](FrameInfo *) { return VBMUnLockFrame(g_locked.load()); }},
};

TEST_F(DisableTest, AFrameHeldAcrossTheDisableKeepsItsPoolUntilItsRelease)
{
	for (const Holder &holder : kHolders) {
		SCOPED_TRACE(holder.name);
		expect_child_succeeds_within(kDeadline, [&] {
			FrameSourceChnAttr attr = nv12_attr(3);
			if (!holds(VOV_FrameSource_CreateChn(1, &attr) == 0 &&
			                   VOV_FrameSource_EnableChn(1) == 0 && holder.arm(),
			           "channel 1 did not start"))
				return false;
			FrameInfo *held = nullptr;
			if (!stepped(1) || !holds(holder.hold(&held), "no frame to hold"))
				return false;
			uintptr_t memory = VBMGetInstance()[1]->vaddr;
			if (!holds(VOV_FrameSource_DisableChn(1) == 0, "the disable failed") ||
			    !holds(VBMGetInstance()[1] == nullptr, "the pool is still listed") ||
			    !holds(allocated(memory),
			           "the pool's memory went under the held frame") ||
			    !holds(logged("VBMDestroyPool(): pool 1 has 1 frames held"),
			           "the held frame was not told"))
				return false;
			return holds(holder.release(held) == 0, "the late release failed") &&
			       holds(!allocated(memory),
			             "the pool's memory stayed after the release") &&
			       counts_kept() &&
			       holds(VOV_FrameSource_DestroyChn(1) == 0, "the destroy failed");
		});
	}
}

// Channel 0 gets the fast start's reserved block; re-enabled while a frame of its old pool is still
// held, the new pool must live elsewhere, or capture and the application's writes land in the held
// frame and a release by address finds the other pool's frame.
TEST_F(DisableTest, AReEnableWhileAFrameIsHeldGetsMemoryOfItsOwn)
{
	struct Order {
		const char *name;
		bool held_first;
	} const orders[] = {{"the held frame released first", true},
	                    {"the new frame released first", false}};
	for (const Order &order : orders) {
		SCOPED_TRACE(order.name);
		expect_child_succeeds_within(kDeadline, [&] {
			FrameInfo *held = nullptr;
			if (!hold_first_frame_of_pool0(&held))
				return false;
			const auto *held_bytes = static_cast<const uint8_t *>(held->virAddr);
			std::vector<uint8_t> before(held_bytes, held_bytes + held->size);
			if (!holds(VOV_FrameSource_DisableChn(0) == 0 &&
			                   VOV_FrameSource_EnableChn(0) == 0,
			           "channel 0 did not start again"))
				return false;
			// Every buffer of the new pool is captured into and written by the
			// application at least once; the last frame is kept.
			FrameInfo *fresh = nullptr;
			for (int frame = 0; frame <= kPool0Frames; frame++) {
				if (fresh && !holds(VOV_FrameSource_ReleaseFrame(0, fresh) == 0,
				                    "a new frame's release failed"))
					return false;
				if (!stepped(0) || !holds(VOV_FrameSource_GetFrame(0, &fresh) == 0,
				                          "no new frame"))
					return false;
				std::memset(fresh->virAddr, 0xa5, static_cast<size_t>(fresh->size));
			}
			// Capture goes on around the two frames the application holds.
			for (int frame = 0; frame < kPool0Frames; frame++) {
				if (!stepped(0))
					return false;
			}
			const auto *fresh_bytes = static_cast<const uint8_t *>(fresh->virAddr);
			if (!holds(std::all_of(fresh_bytes, fresh_bytes + fresh->size,
			                       [](uint8_t b) { return b == 0xa5; }),
			           "the new frame's bytes changed while held"))
				return false;
			if (!holds(std::equal(before.begin(), before.end(), held_bytes),
			           "the held frame's bytes changed"))
				return false;
			FrameInfo *first = order.held_first ? held : fresh;
			FrameInfo *second = order.held_first ? fresh : held;
			// Turning the queue off gives back the frame it kept meanwhile.
			if (!holds(VOV_FrameSource_ReleaseFrame(0, first) == 0 &&
			                   VOV_FrameSource_ReleaseFrame(0, second) == 0 &&
			                   VOV_FrameSource_SetFrameDepth(0, 0) == 0,
			           "a release failed") ||
			    !counts_kept() ||
			    !holds(VBMFlushFrame(0) == 0,
			           "a frame of the new pool is still referenced"))
				return false;
			// With the old pool gone, the reserved block serves pool 0 again.
			return holds(VOV_FrameSource_DisableChn(0) == 0 &&
			                     VOV_FrameSource_EnableChn(0) == 0,
			             "channel 0 did not start a third time") &&
			       holds(pool0_on_reserved_block(),
			             "the reserved block did not come back") &&
			       holds(VOV_FrameSource_DisableChn(0) == 0 &&
			                     VOV_FrameSource_DestroyChn(0) == 0,
			             "channel 0 did not end");
		});
	}
}

// With no memory beside the held pool's, the re-enable fails and says why; the frame's release
// gives the reserved block back, and the channel starts on it.
TEST_F(DisableTest, AReEnableWithNoMemoryBesideTheHeldPoolFailsUntilTheRelease)
{
	expect_child_succeeds_within(kDeadline, [&] {
		FrameInfo *held = nullptr;
		if (!hold_first_frame_of_pool0(&held) ||
		    !holds(VOV_FrameSource_DisableChn(0) == 0, "the disable failed"))
			return false;
		// The application takes the rest of the reserved memory in blocks smaller than a
		// pool.
		constexpr int kBlock = 1 << 20;
		constexpr int kMostBlocks = 64;
		static_assert(int64_t{kBlock} < int64_t{kSpan} * kPool0Frames);
		std::vector<VOVAlloc> blocks;
		for (VOVAlloc block{}; static_cast<int>(blocks.size()) < kMostBlocks &&
		                       VOV_Alloc(&block, kBlock, "application") == 0;
		     block = {})
			blocks.push_back(block);
		messages();
		bool refused = VOV_FrameSource_EnableChn(0) == -1;
		std::vector<std::string> lines = messages();
		if (!holds(refused, "the channel started over the held pool") ||
		    !holds(has_line(lines, "the reserved block is still held") &&
		                   has_line(lines, "Failed to VBMCreatePool!"),
		           "the refusal was not told"))
			return false;
		for (VOVAlloc &block : blocks)
			VOV_Free(&block, block.vaddr);
		return holds(VOV_FrameSource_ReleaseFrame(0, held) == 0 && counts_kept(),
		             "the late release failed") &&
		       holds(VOV_FrameSource_EnableChn(0) == 0,
		             "the channel did not start again") &&
		       holds(pool0_on_reserved_block(), "the reserved block did not come back") &&
		       holds(VOV_FrameSource_DisableChn(0) == 0 &&
		                     VOV_FrameSource_DestroyChn(0) == 0,
		             "channel 0 did not end");
	});
}

// New attributes given to a running channel wait for its next enable: the disable tears down what
// was enabled, so the driver stops capturing into the pool before the pool's memory goes.
TEST_F(DisableTest, AttributesSetWhileRunningTakeEffectAtTheNextEnable)
{
	expect_child_succeeds_within(kDeadline, [&] {
		FrameSourceChnAttr physical = nv12_attr(3);
		if (!holds(VOV_FrameSource_CreateChn(0, &physical) == 0 &&
		                   VOV_FrameSource_EnableChn(0) == 0 &&
		                   VOV_FrameSource_CreateChn(1, &physical) == 0 &&
		                   VOV_FrameSource_EnableChn(1) == 0,
		           "the channels did not start") ||
		    !stepped(1))
			return false;
		int64_t pool_bytes = int64_t{VBMGetInstance()[1]->alloc.length};
		FrameSourceChnAttr extension = physical;
		extension.type = FS_EXT_CHANNEL;
		FrameSourceChnAttr read{};
		if (!holds(VOV_FrameSource_SetChnAttr(1, &extension) == 0, "SetChnAttr refused") ||
		    !holds(VOV_FrameSource_GetChnAttr(1, &read) == 0 && read.type == FS_EXT_CHANNEL,
		           "GetChnAttr does not give back what was set") ||
		    !holds(VOV_FrameSource_DisableChn(1) == 0, "the disable failed"))
			return false;
		// Whatever memory the pool had is the first to be handed out again.
		VOVAlloc block{};
		if (!holds(VOV_Alloc(&block, static_cast<int>(pool_bytes), "pattern") == 0,
		           "no block after the disable"))
			return false;
		auto *bytes = reinterpret_cast<uint8_t *>(block.vaddr);
		std::memset(bytes, 0x5a, static_cast<size_t>(pool_bytes));
		auto kept = [&] {
			return std::all_of(bytes, bytes + pool_bytes,
			                   [](uint8_t b) { return b == 0x5a; });
		};
		if (!holds(VOV_FrameSource_DestroyChn(1) == 0, "the destroy failed") ||
		    !holds(soc().channel_stats(1).descriptors == 0, "the device is still open"))
			return false;
		// 400 ms of the stepped clock's 40 ms frames, seen by channel 0.
		for (int frame = 0; frame < 10; frame++) {
			if (!stepped(0) || !holds(kept(), "capture wrote into the block"))
				return false;
		}
		VOV_Free(&block, block.vaddr);
		// Both channels end before the process does: their workers read the board's root,
		// which goes at exit.
		return holds(VOV_FrameSource_CreateChn(1, &physical) == 0 &&
		                     VOV_FrameSource_EnableChn(1) == 0,
		             "the channel did not start again") &&
		       stepped(1) && counts_kept() &&
		       holds(VOV_FrameSource_DisableChn(1) == 0 &&
		                     VOV_FrameSource_DestroyChn(1) == 0 &&
		                     VOV_FrameSource_DisableChn(0) == 0 &&
		                     VOV_FrameSource_DestroyChn(0) == 0,
		             "the channels did not end");
	});
}

} // namespace

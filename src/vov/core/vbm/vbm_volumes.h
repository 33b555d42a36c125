// The 30 frame volumes shared by all pools: each holds one frame's reference count and the
// producer callback that takes the frame back when the count returns to 0. A volume's identity
// (frame and addresses) changes only with both the table lock and its own lock held, so a lookup
// finds a volume under the table lock and confirms it under the volume's lock; the count and the
// hand-back run under the volume's lock alone.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "vov_vbm.h"

namespace vov {

class FrameVolumes {
public:
	using Queue = int (*)(VBMFrame *, void *);

	// Registers FRAME with reference count 0; false when every volume is taken.
	bool add(VBMFrame *frame, Queue queue, void *user);
	void remove(VBMFrame *frame);
	bool has(const VBMFrame *frame);

	int lock(const VBMFrame *frame);
	int unlock(const VBMFrame *frame);
	int lock_by_vaddr(uintptr_t vaddr);
	int unlock_by_vaddr(uintptr_t vaddr);
	int lock_by_paddr(uint32_t paddr);
	int unlock_by_paddr(uint32_t paddr);

	// FRAME's reference count; none when it has no volume.
	std::optional<int> ref(const VBMFrame *frame);
	// Hands FRAME to its producer under its volume's lock; false when it has no volume.
	bool hand_back(VBMFrame *frame, const char *caller);

	// Logs every volume, once in the life of the table.
	void dump_once();

private:
	struct Volume {
		std::mutex mutex;
		VBMFrame *frame = nullptr;
		uintptr_t vaddr = 0;
		uint32_t paddr = 0;
		int ref = 0;
		Queue queue = nullptr;
		void *user = nullptr;
	};

	template <class Match>
	Volume *find(Match &&match, VBMFrame *&frame);
	int lock_volume(Volume *volume, VBMFrame *frame);
	int unlock_volume(Volume *volume, VBMFrame *frame);
	static void give_back(Volume &volume, const char *caller);

	std::mutex table_mutex_;
	std::array<Volume, VBM_MAX_VOLUMES> volumes_;
	std::atomic<bool> dumped_{false};
};

FrameVolumes &frame_volumes();

} // namespace vov

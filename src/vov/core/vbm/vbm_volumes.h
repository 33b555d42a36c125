// The 30 frame volumes shared by all pools: each holds one frame's reference count and the
// producer callback that takes the frame back when the count returns to 0. A volume's identity
// (frame and addresses) changes only with both the table lock and its own lock held, so a lookup
// finds a volume under the table lock and confirms it under the volume's lock; the count and the
// hand-back run under the volume's lock alone. A frame of a destroyed pool that is still referenced
// keeps its volume, retired: its last unlock hands it to no producer but to the retired sink, which
// gives the pool's memory back once every frame of it is free.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "vov_vbm.h"

namespace vov {

class FrameVolumes {
public:
	using Queue = int (*)(VBMFrame *, void *);
	// Called, with no lock of the table held, with a retired frame whose volume was just freed.
	using RetiredSink = void (*)(VBMFrame *);

	void set_retired_sink(RetiredSink sink) { retired_sink_ = sink; }

	// Registers FRAME with reference count 0; false when every volume is taken.
	bool add(VBMFrame *frame, Queue queue, void *user);
	void remove(VBMFrame *frame);
	bool has(const VBMFrame *frame);
	// Frees FRAME's volume when nothing references it (false), else retires it (true).
	bool retire(VBMFrame *frame);

	int lock(const VBMFrame *frame);
	int unlock(const VBMFrame *frame);
	int lock_by_vaddr(uintptr_t vaddr);
	int unlock_by_vaddr(uintptr_t vaddr);
	int lock_by_paddr(uint32_t paddr);
	int unlock_by_paddr(uint32_t paddr);

	// FRAME's reference count; none when it has no volume.
	std::optional<int> ref(const VBMFrame *frame);
	// Waits until nothing references FRAME, at most until DEADLINE: its count then (above 0
	// when the time ran out), none when it has no volume or loses it meanwhile.
	std::optional<int> wait_unreferenced(const VBMFrame *frame,
	                                     std::chrono::steady_clock::time_point deadline);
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
		bool retired = false;
		Queue queue = nullptr;
		void *user = nullptr;
		// Told when the count reaches 0 and when the volume changes hands.
		std::condition_variable released;
	};

	template <class Match>
	Volume *find(Match &&match, VBMFrame *&frame);
	int lock_volume(Volume *volume, VBMFrame *frame);
	int unlock_volume(Volume *volume, VBMFrame *frame);
	static void give_back(Volume &volume, const char *caller);
	static void clear(Volume &volume);
	// After a retired FRAME's count reached 0 outside the table lock: frees its volume unless
	// it was locked again meanwhile, and tells the sink.
	void drop_retired(VBMFrame *frame);

	std::mutex table_mutex_;
	std::array<Volume, VBM_MAX_VOLUMES> volumes_;
	std::atomic<bool> dumped_{false};
	std::atomic<RetiredSink> retired_sink_{nullptr};
};

FrameVolumes &frame_volumes();

} // namespace vov

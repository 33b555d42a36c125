// A pipeline for the IVS module's tests: a test frame source (a pacing thread that serves a raw
// NV12 file from a pool of the buffer manager through a "Framesource" group bound to the IVS
// group), the IVS group, and a counting leaf behind it that gives every frame back.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/stoppable_thread.h"
#include "src/vov/core/module/device_group.h"
#include "tests/support/alloc_board.h"
#include "vov_vbm.h"

namespace zercam::test {

inline constexpr int kIvsTestPool = 4;
// The leaf's device: any but the frame source's (0) and 6, which keep their frames.
inline constexpr int kLeafDevice = 5;
inline constexpr int kSecondLeafDevice = 7;

// Counts what the pool gave out and got back.
class PoolProducer {
public:
	static int dequeue(VBMFrame *scratch, void *user);
	static int queue(VBMFrame *frame, void *user);
	int returned();
	// Waits until every frame of the pool is back.
	void wait_all_back(int frames);

	VBMInterface iface{dequeue, queue};

private:
	std::mutex mutex_;
	std::condition_variable changed_;
	std::deque<int> held_;
	int returned_ = 0;
};

// Records the time stamps (frame numbers) of the frames that reach it.
class CountingLeaf {
public:
	// The update of a leaf's group: finds the leaf by its device.
	static int update(vov::Group *group, VBMFrame *frame);
	void wait_count(size_t count);
	std::vector<int64_t> seen();

private:
	std::mutex mutex_;
	std::condition_variable changed_;
	std::vector<int64_t> seen_;
};

class IvsRig {
public:
	// WIDTH x HEIGHT NV12 frames, read in turn from RAW (whole frames of width x height x 3 / 2
	// bytes; a frame's number is its time stamp).
	IvsRig(int width, int height, std::vector<uint8_t> raw, int pool_frames = 4);
	~IvsRig();
	IvsRig(const IvsRig &) = delete;
	IvsRig &operator=(const IvsRig &) = delete;

	// Serves COUNT frames, one each PERIOD (none: as fast as the pipeline takes them). With
	// BEFORE, each frame waits until the previous one has passed the leaf, then until BEFORE
	// returns.
	void serve(int count, std::chrono::nanoseconds period = std::chrono::nanoseconds(0),
	           std::function<void()> before = {});
	// Waits until the frames served have all passed the leaf and are back in the pool.
	void wait_served();
	// Waits until the pacer has posted every frame asked for and the frame source is idle.
	void wait_paced();
	// Stops the pacer and waits until the frame source's module tree is idle.
	void stop_serving();
	// A second leaf bound to the IVS group's output.
	CountingLeaf &bind_second_leaf();
	int served() const { return served_.load(); }

	AllocBoard &board() { return board_; }
	CountingLeaf &leaf() { return leaf_; }
	PoolProducer &producer() { return producer_; }
	vov::Group *source_group() { return source_; }
	int pool_frames() const { return pool_frames_; }

private:
	void serve_one(plat::StoppableThread &self);

	AllocBoard board_;
	int width_, height_, pool_frames_;
	std::vector<uint8_t> raw_;
	PoolProducer producer_;
	CountingLeaf leaf_, second_leaf_;
	vov::Device source_device_{}, leaf_device_{}, second_leaf_device_{};
	vov::Group *source_ = nullptr;
	vov::Group *leaf_group_ = nullptr;
	vov::Group *second_leaf_group_ = nullptr;
	plat::StoppableThread pacer_;
	std::atomic<int> served_{0};
	int to_serve_ = 0; // the pacer's own count, set before it starts
	int target_ = 0;   // frames asked for so far
};

// A raw NV12 clip whose frame n has luma and chroma bytes n.
std::vector<uint8_t> numbered_clip(int width, int height, int frames);

} // namespace zercam::test

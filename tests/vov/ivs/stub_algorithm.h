// An analysis algorithm for the IVS module's tests: it records what the module asks of it, on
// which thread and in which order, can fail or hold its processing, and gives each frame back as a
// real algorithm does.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vov_ivs_interface.h"

namespace zercam::test {

class StubAlgorithm {
public:
	struct Options {
		bool param = true;   // a 16-byte parameter block
		bool process = true; // processAsync
		bool flush = true;   // flushFrame
		int init_result = 0;
	};
	explicit StubAlgorithm(Options options);
	StubAlgorithm() : StubAlgorithm(Options{}) {}

	VOVIVSInterface *iface() { return &iface_; }

	// What the next operations return; a failure of preprocessing is for the next frame only.
	void fail_next_preprocess();
	void set_process_result(int result);
	// processAsync waits inside while held.
	void hold();
	void release();
	// Runs on the group's thread inside preprocessing, with the frame number.
	void on_preprocess(std::function<void(int64_t)> hook);

	// "set:<first word>", "pre:<frame>" and "proc:<frame>", in order. setParam refuses a block
	// whose first word is negative, keeping the one it runs with.
	std::vector<std::string> events();
	std::vector<int64_t> processed();
	int flushes();
	int exits();
	// The threads preprocessing and setParam ran on (all the same one, the group's).
	std::vector<std::thread::id> group_threads();
	void wait_processed(size_t count);
	// Waits until processAsync is inside, held.
	void wait_held();

	int32_t block[4] = {1, 2, 3, 4};

private:
	static StubAlgorithm &of(VOVIVSInterface *iface);
	static int init(VOVIVSInterface *iface);
	static void exit(VOVIVSInterface *iface);
	static int preprocess(VOVIVSInterface *iface, FrameInfo *frame);
	static int process(VOVIVSInterface *iface, FrameInfo *frame);
	static int get_result(VOVIVSInterface *iface, void **result);
	static int release_result(VOVIVSInterface *iface, void *result);
	static int get_param(VOVIVSInterface *iface, void *param);
	static int set_param(VOVIVSInterface *iface, void *param);
	static int flush(VOVIVSInterface *iface);

	VOVIVSInterface iface_{};
	int init_result_;
	std::mutex mutex_;
	std::condition_variable changed_;
	std::vector<std::string> events_;
	std::vector<int64_t> processed_;
	std::vector<std::thread::id> group_threads_;
	std::function<void(int64_t)> on_preprocess_;
	bool fail_preprocess_ = false;
	int process_result_ = 0;
	bool held_ = false;
	bool inside_held_ = false;
	int flushes_ = 0;
	int exits_ = 0;
	int32_t applied_[4] = {};
};

} // namespace zercam::test

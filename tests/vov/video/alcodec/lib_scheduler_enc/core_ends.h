// The end-of-step calls the scheduler would get from the core managers, for tests that drive
// them without one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "src/vov/video/alcodec/lib_fpga/board.h"

namespace alcodec_test {

// The end-of-stage calls the scheduler would get, with the running bits the core showed then.
struct Ends {
	struct End {
		int core;
		int slot;
		uint32_t running;
	};
	TIpCtrl *board = nullptr;
	std::mutex mutex;
	std::condition_variable wake;
	std::vector<End> ends;

	static void callback(void *user, int core, int slot)
	{
		auto *self = static_cast<Ends *>(user);
		uint32_t running = self->board->vtable->pfnReadRegister(
		        self->board, 0x8200 + 0x200 * core + 0x1F8);
		std::lock_guard lock(self->mutex);
		self->ends.push_back({core, slot, running});
		self->wake.notify_all();
	}
	bool wait_count(size_t count)
	{
		std::unique_lock lock(mutex);
		return wake.wait_for(lock, std::chrono::seconds(30),
		                     [&] { return ends.size() >= count; });
	}
};

} // namespace alcodec_test

// A test's own simulated board: a private root holding the physical memory, "/dev/mem" in front
// of it and the default register presets, plus the kernel log for reading back messages.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/sim/board_registers.h"
#include "platform/sim/phys_memory_view.h"
#include "tests/support/kernel_log.h"
#include "tests/support/temp_root.h"

namespace zercam::test {

class SimBoard {
public:
	SimBoard()
	{
		kernel_log();
		plat::register_device("/dev/mem", mem_);
		plat::sim::preset_default_board();
		first_log_ = kernel_log()->records().size();
	}
	~SimBoard() { plat::unregister_device("/dev/mem"); }

	TempRoot &root() { return root_; }
	plat::sim::PhysMemoryView &mem() { return *mem_; }
	// What was logged since the board was set up.
	std::vector<std::string> messages() const { return log_messages(first_log_); }

private:
	TempRoot root_;
	std::shared_ptr<plat::sim::PhysMemoryView> mem_ = plat::sim::PhysMemoryView::whole_space();
	size_t first_log_ = 0;
};

} // namespace zercam::test

// The board an OSD test or benchmark program runs on, once per process as the allocator is: a
// private root whose command line reserves memory behind "/dev/rmem", the identity registers
// behind "/dev/mem", the simulated "/dev/ipu" and the kernel log.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/sim/board_registers.h"
#include "platform/sim/ipu_device.h"
#include "platform/sim/phys_memory_view.h"
#include "platform/sim/rmem_device.h"
#include "tests/support/kernel_log.h"
#include "tests/support/temp_root.h"

namespace zercam::test {

class OsdBoard {
public:
	OsdBoard()
	{
		kernel_log();
		std::filesystem::create_directories(root_.host_path("/tmp"));
		// 16 MiB reserved at 0x2f00000.
		root_.write_file("/proc/cmdline", "console=ttyS1 mem=64M rmem=16M@0x2f00000\n");
		plat::register_device("/dev/rmem", rmem_);
		plat::register_device("/dev/mem", mem_);
		plat::sim::preset_default_board();
		plat::register_device("/dev/ipu", ipu_);
		mark_log();
	}

	plat::sim::IpuDevice &ipu() { return *ipu_; }
	// A fresh unit behind "/dev/ipu": no runs, flushes or faults recorded.
	void new_ipu()
	{
		ipu_ = std::make_shared<plat::sim::IpuDevice>();
		plat::register_device("/dev/ipu", ipu_);
	}
	// What was logged since the board was set up, or since the last mark.
	std::vector<std::string> messages() const { return log_messages(first_log_); }
	void mark_log() { first_log_ = kernel_log()->records().size(); }

private:
	TempRoot root_;
	std::shared_ptr<plat::sim::RmemDevice> rmem_ = std::make_shared<plat::sim::RmemDevice>();
	std::shared_ptr<plat::sim::PhysMemoryView> mem_ = plat::sim::PhysMemoryView::whole_space();
	std::shared_ptr<plat::sim::IpuDevice> ipu_ = std::make_shared<plat::sim::IpuDevice>();
	size_t first_log_ = 0;
};

inline OsdBoard &osd_board()
{
	static OsdBoard board;
	return board;
}

} // namespace zercam::test

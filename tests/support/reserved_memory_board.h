// The board of tests whose code allocates reserved memory: one root for the whole process, since
// the allocator maps reserved memory once per process, with 64 MiB reserved behind "/dev/rmem",
// the physical memory behind "/dev/mem" and the kernel log. Made at the first call.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/device.h"
#include "platform/sim/phys_memory_view.h"
#include "platform/sim/rmem_device.h"
#include "tests/support/kernel_log.h"
#include "tests/support/temp_root.h"
#include "vov_log.h"

namespace zercam::test {

inline TempRoot &reserved_memory_root()
{
	struct Board {
		Board()
		{
			kernel_log();
			std::filesystem::create_directories(root.host_path("/tmp"));
			root.write_file("/proc/cmdline", "console=ttyS1 rmem=64M@0x2a00000\n");
			plat::register_device("/dev/rmem",
			                      std::make_shared<plat::sim::RmemDevice>());
			plat::register_device("/dev/mem", plat::sim::PhysMemoryView::whole_space());
			VOV_LOG(VOV_LOG_FATAL, "test", "board ready\n");
		}
		TempRoot root;
	};
	static Board board;
	return board.root;
}

} // namespace zercam::test

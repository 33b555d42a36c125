// The camera's contiguous memory for the encoder library's allocators: a private root with
// "/proc/cmdline" and a "/tmp" for the allocator's dump files, and the simulated "/dev/rmem" over
// the root's physical memory. The allocator starts once per process, so one board serves a whole
// test program.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/device.h"
#include "platform/sim/rmem_device.h"
#include "tests/support/kernel_log.h"
#include "tests/support/temp_root.h"

namespace alcodec_test {

class MemoryBoard {
public:
	MemoryBoard()
	{
		zercam::test::kernel_log();
		std::filesystem::create_directories(root_.host_path("/tmp"));
		root_.write_file("/proc/cmdline",
		                 "console=ttyS1,115200n8 mem=64M rmem=16M@0x2f00000");
		plat::register_device("/dev/rmem", rmem_);
	}
	~MemoryBoard() { plat::unregister_device("/dev/rmem"); }
	MemoryBoard(const MemoryBoard &) = delete;
	MemoryBoard &operator=(const MemoryBoard &) = delete;

	const zercam::test::TempRoot &root() const { return root_; }
	plat::sim::RmemDevice &rmem() { return *rmem_; }

private:
	zercam::test::TempRoot root_;
	std::shared_ptr<plat::sim::RmemDevice> rmem_ = std::make_shared<plat::sim::RmemDevice>();
};

// The test program's one board.
inline MemoryBoard &memory_board()
{
	static MemoryBoard instance;
	return instance;
}

} // namespace alcodec_test

// A test's own camera for the allocator: a private root with "/proc/cmdline" and a "/tmp" for the
// dump files, the simulated "/dev/rmem" over the root's physical memory, and the kernel log.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/sim/rmem_device.h"
#include "tests/support/kernel_log.h"
#include "tests/support/temp_root.h"
#include "vov_log.h"

namespace zercam::test {

// 16 MiB reserved at 0x2f00000, as the camera's boot loader announces it.
inline constexpr uint32_t kRmemBase = 0x2f00000;
inline constexpr uint32_t kRmemSize = 16u << 20;
inline constexpr const char *kRmemCmdline = "console=ttyS1,115200n8 mem=64M rmem=16M@0x2f00000 "
                                            "init=/linuxrc";

class AllocBoard {
public:
	explicit AllocBoard(const std::string &cmdline = kRmemCmdline)
	{
		kernel_log();
		std::filesystem::create_directories(root_.host_path("/tmp"));
		root_.write_file("/proc/cmdline", cmdline);
		plat::register_device("/dev/rmem", rmem_);
		// The logger opens its device with its first record: open it now, so that
		// descriptor counts taken in a test see only what the code under test holds.
		VOV_LOG(VOV_LOG_FATAL, "test", "board ready\n");
		first_log_ = kernel_log()->records().size();
	}
	~AllocBoard() { plat::unregister_device("/dev/rmem"); }
	AllocBoard(const AllocBoard &) = delete;
	AllocBoard &operator=(const AllocBoard &) = delete;

	TempRoot &root() { return root_; }
	plat::sim::RmemDevice &rmem() { return *rmem_; }
	// What was logged since the board was set up, or since the last mark.
	std::vector<std::string> messages() const { return log_messages(first_log_); }
	void mark_log() { first_log_ = kernel_log()->records().size(); }

private:
	TempRoot root_;
	std::shared_ptr<plat::sim::RmemDevice> rmem_ = std::make_shared<plat::sim::RmemDevice>();
	size_t first_log_ = 0;
};

// Descriptors and physical-memory mappings the process holds, to show that a failed start leaks
// neither.
inline size_t open_descriptors()
{
	size_t count = 0;
	for ([[maybe_unused]] const auto &entry :
	     std::filesystem::directory_iterator("/proc/self/fd"))
		count++;
	return count;
}

inline size_t phys_memory_mappings()
{
	std::ifstream maps("/proc/self/maps");
	size_t count = 0;
	for (std::string line; std::getline(maps, line);)
		count += line.find("zercam-physmem") != std::string::npos;
	return count;
}

} // namespace zercam::test

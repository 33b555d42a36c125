/*
 * Builds a temporary root directory, points ZERCAM_ROOT at it and registers simulated memory
 * devices, all in the constructor of one static object whose destructor deletes the tree.
 */
#include "bench/support/bench_board.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/device.h"
#include "platform/sim/phys_memory_view.h"
#include "platform/sim/rmem_device.h"

namespace zercam::bench {

namespace {

class Board {
public:
	Board()
	{
		std::string pattern =
		        (std::filesystem::temp_directory_path() / "zercam-bench-XXXXXX").string();
		if (mkdtemp(pattern.data()))
			root_ = pattern;
		setenv("ZERCAM_ROOT", root_.c_str(), 1);
		std::filesystem::create_directories(root_ + "/proc");
		std::filesystem::create_directories(root_ + "/tmp");
		// The address repeats kRmemBase from the header, so the two must change together.
		std::ofstream(root_ + "/proc/cmdline") << "rmem=64M@0x2a00000";
		plat::register_device("/dev/rmem", std::make_shared<plat::sim::RmemDevice>());
		plat::register_device("/dev/mem", plat::sim::PhysMemoryView::whole_space());
	}
	~Board()
	{
		// Passing an error code keeps a failed removal from throwing out of the destructor.
		std::error_code ec;
		std::filesystem::remove_all(root_, ec);
	}

private:
	std::string root_;
};

} // namespace

void ensure_board()
{
	static Board instance;
}

} // namespace zercam::bench

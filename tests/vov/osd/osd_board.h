// The board every OSD test program runs on, once per process as the allocator is: reserved memory
// behind "/dev/rmem", the identity registers behind "/dev/mem" and the simulated "/dev/ipu".
#pragma once

#include <memory>

#include "platform/device.h"
#include "platform/sim/board_registers.h"
#include "platform/sim/ipu_device.h"
#include "platform/sim/phys_memory_view.h"
#include "tests/vov/core/alloc_board.h"

namespace zercam::test {

class OsdBoard {
public:
	OsdBoard()
	{
		plat::register_device("/dev/mem", mem_);
		plat::sim::preset_default_board();
		plat::register_device("/dev/ipu", ipu_);
	}

	AllocBoard &alloc() { return alloc_; }
	plat::sim::IpuDevice &ipu() { return *ipu_; }
	// A fresh unit behind "/dev/ipu": no runs, flushes or faults recorded.
	void new_ipu()
	{
		ipu_ = std::make_shared<plat::sim::IpuDevice>();
		plat::register_device("/dev/ipu", ipu_);
	}

private:
	AllocBoard alloc_;
	std::shared_ptr<plat::sim::PhysMemoryView> mem_ = plat::sim::PhysMemoryView::whole_space();
	std::shared_ptr<plat::sim::IpuDevice> ipu_ = std::make_shared<plat::sim::IpuDevice>();
};

inline OsdBoard &osd_board()
{
	static OsdBoard board;
	return board;
}

} // namespace zercam::test

// A frame-source channel's enable, data updates and disable against a capture driver whose replies
// come from the input: the set-format geometry and size, the granted buffer count, the outcome of
// each request, and each dequeued buffer's index, length, sequence, status and stamp. The delay
// fifo and the picture offset come from the input too.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fuzz/vov/framesource/scripted_channel.h"
#include "platform/device.h"
#include "platform/sim/phys_memory_view.h"
#include "platform/sim/rmem_device.h"
#include "src/vov/core/module/system_modules.h"
#include "src/vov/framesource/framesource.h"

namespace {

void set_up_board()
{
	static bool done = false;
	if (done)
		return;
	done = true;
	auto root = std::filesystem::temp_directory_path() /
	            ("framesource_fuzz." + std::to_string(getpid()));
	std::filesystem::create_directories(root / "proc");
	std::ofstream(root / "proc/cmdline") << "console=ttyS1 rmem=32M@0x2a00000\n";
	setenv("ZERCAM_ROOT", root.c_str(), 1);
	static std::filesystem::path made = root;
	std::atexit([] { std::filesystem::remove_all(made); });
	plat::register_device("/dev/rmem", std::make_shared<plat::sim::RmemDevice>());
	plat::register_device("/dev/mem", plat::sim::PhysMemoryView::whole_space());
	fuzz::register_scripted_channel();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	set_up_board();
	fuzz::script_input(data, size);
	if (vov::FrameSourceInit() != 0)
		std::abort();
	FrameSourceChnAttr attr{};
	attr.picWidth = (fuzz::take_byte() + 2) * 16;
	attr.picHeight = fuzz::take_byte() * 4 + 2;
	attr.pixFmt = fuzz::take_byte() % 36;
	attr.nrVBs = fuzz::take_byte() % 4 + 1;
	if (VOV_FrameSource_CreateChn(0, &attr) != 0)
		std::abort();
	FrameSourceFifoAttr fifo{fuzz::take_byte() % 4, fuzz::take_byte() % 3};
	VOV_FrameSource_SetChnFifoAttr(0, &fifo);
	VOV_FrameSource_SetDelay(0, fuzz::take_byte() % 4);
	VOV_FrameSource_SetFrameOffset(0, fuzz::take_int16(), fuzz::take_int16());
	if (VOV_FrameSource_EnableChn(0) == 0) {
		vov::Group *group = vov::fs::framesource_dev()->channels[0].group;
		VBMFrame token{};
		while (!fuzz::input_empty())
			vov::fs::on_framesource_group_data_update(group, &token);
		VOV_FrameSource_DisableChn(0);
	}
	if (VOV_FrameSource_DestroyChn(0) != 0 || vov::FrameSourceExit() != 0)
		std::abort();
	return 0;
}

// The simulated kernel's "SIZE@BASE" parse takes whatever a test root's command line holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sim/kernel_cmdline.h"
#include "platform/sim/phys_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text(reinterpret_cast<const char *>(data), size);
	auto window = plat::sim::parse_size_at_base(text.c_str());
	if (window && window->base + window->size > plat::sim::kPhysSpaceSize)
		__builtin_trap();
	return 0;
}

// The kernel command line as read from "/proc/cmdline": any bytes, the "rmem=" entry found or not.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/vov/core/rmem_cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string cmdline(reinterpret_cast<const char *>(data), size);
	auto region = vov::parse_rmem_entry(cmdline);
	if (region && region->size == 0)
		std::abort();
	return 0;
}

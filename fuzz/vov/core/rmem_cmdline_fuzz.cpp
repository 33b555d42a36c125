// The kernel command line as read from "/proc/cmdline": any bytes, the "rmem=" entry found or not.
// A region found must have a size, and the 32-bit window made of it must be the region itself,
// inside 4 GiB, and refused only when the region does not fit there.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/vov/core/alloc/rmem_cmdline.h"

namespace {

constexpr uint64_t kSpaceEnd = uint64_t{1} << 32;

bool fits_32(const vov::RmemRegion &region)
{
	return region.size <= UINT32_MAX && region.base <= UINT32_MAX &&
	       region.base + region.size <= kSpaceEnd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string cmdline(reinterpret_cast<const char *>(data), size);
	auto region = vov::parse_rmem_entry(cmdline);
	if (!region)
		return 0;
	if (region->size == 0)
		std::abort();
	auto window = vov::rmem_window_32(*region);
	if (window.has_value() != fits_32(*region))
		std::abort();
	if (window && (window->base != region->base || window->size != region->size ||
	               uint64_t{window->base} + window->size > kSpaceEnd))
		std::abort();
	return 0;
}

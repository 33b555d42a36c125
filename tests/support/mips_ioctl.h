// Re-encodes a host request number with the 32-bit MIPS rules, so tests can hold the numbers the
// code uses against the target's documented ones.
#pragma once

#include <sys/ioctl.h>

#include <cstdint>

namespace zercam::test {

// MIPS: 3 direction bits at 29 (none 1, read 2, write 4), 13 size bits at 16, type at 8, number.
constexpr uint32_t mips_request(unsigned long host_request, uint32_t target_arg_size)
{
	uint32_t host_dir = _IOC_DIR(host_request);
	uint32_t dir = 0;
	if (host_dir == _IOC_NONE)
		dir = 1;
	if (host_dir & _IOC_READ)
		dir |= 2;
	if (host_dir & _IOC_WRITE)
		dir |= 4;
	return (dir << 29) | ((target_arg_size & 0x1fff) << 16) |
	       (static_cast<uint32_t>(_IOC_TYPE(host_request)) << 8) |
	       static_cast<uint32_t>(_IOC_NR(host_request));
}

} // namespace zercam::test

// Requests of the encoder driver "/dev/zvpu", shared by the encoder library's board and the
// simulated encoder, so both agree on this build's encodings.
#pragma once

#include <sys/ioctl.h>

#include <cstdint>

namespace plat::zvpu {

// One register access: the driver writes VALUE to OFFSET, or answers the register's value in it.
struct ZvpuReg {
	uint32_t offset;
	uint32_t value;
};
static_assert(sizeof(ZvpuReg) == 8);

inline constexpr unsigned long kWriteRegister = _IOWR('q', 10, ZvpuReg);
inline constexpr unsigned long kReadRegister = _IOWR('q', 11, ZvpuReg);
// The word is -1 on the way in and the interrupt number on the way out.
inline constexpr unsigned long kWaitInterrupt = _IOWR('q', 12, int32_t);
// Makes the descriptor's waits fail with EINTR, the pending one and every later one.
inline constexpr unsigned long kReleaseWaiter = _IO('q', 1);

} // namespace plat::zvpu

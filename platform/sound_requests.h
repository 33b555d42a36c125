// Requests of the sound driver behind "/dev/dsp", shared by audio output and the simulated device.
// Each is built from its type letter, number and argument type, so every build gets its own
// architecture's encoding.
#pragma once

#include <sys/ioctl.h>

#include <cstdint>

namespace plat::sound {

// The argument of the PCM write request: the driver takes up to COUNT bytes from DATA and leaves
// in COUNT how many it took, negative on failure.
struct PcmWrite {
	const void *data;
	int32_t count;
};

// Signed 16-bit little-endian samples, the only format audio output plays.
constexpr int kFormatS16Le = 0x10;

constexpr unsigned long SNDCTL_DSP_SPEED = _IOWR('P', 2, int);
constexpr unsigned long SNDCTL_DSP_SETFMT = _IOWR('P', 5, int);
constexpr unsigned long SNDCTL_DSP_CHANNELS = _IOWR('P', 6, int);
constexpr unsigned long SNDCTL_EXT_SET_PLAY_GAIN = _IOR('P', 90, int);
constexpr unsigned long SNDCTL_EXT_ENABLE_STREAM = _IOR('P', 102, int);
constexpr unsigned long SNDCTL_EXT_DISABLE_STREAM = _IOR('P', 103, int);
constexpr unsigned long SNDCTL_EXT_PCM_WRITE = _IOR('P', 105, PcmWrite);
constexpr unsigned long SNDCTL_EXT_FLUSH_STREAM = _IOR('P', 106, int);
constexpr unsigned long SNDCTL_EXT_SYNC_STREAM = _IOR('P', 107, int);

} // namespace plat::sound

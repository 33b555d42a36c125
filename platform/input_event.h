// The kernel's input-event record, as a key device hands it out, shared by the client library's
// key thread and the simulated key device. Its time is two longs, so the record is 16 bytes on the
// 32-bit camera and 24 on a 64-bit host, each the kernel's own size there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

struct InputEvent {
	unsigned long sec;
	unsigned long usec;
	uint16_t type;
	uint16_t code;
	int32_t value;
};
static_assert(sizeof(void *) != 4 || sizeof(InputEvent) == 16, "the camera's event is 16 bytes");
static_assert(sizeof(void *) != 4 ||
                      (offsetof(InputEvent, type) == 8 && offsetof(InputEvent, code) == 10 &&
                       offsetof(InputEvent, value) == 12),
              "type, code and value sit at 8, 10 and 12 on the camera");

// Event type of a key's press (value 1), release (0) and repeat (2).
inline constexpr uint16_t kEventKey = 1;

} // namespace plat

// The requests the frame source sends a capture channel's driver. Kept apart from the buffer
// manager's header, which brings the kernel's video header and its request macros of the same
// names. Each call returns the request's result: 0, or -1 with errno set.
#pragma once

#include <cstdint>

#include "platform/video_records.h"

namespace vov::fs {

struct DequeuedBuffer {
	uint32_t index;
	uint32_t length;
	uint32_t sequence;
	uint32_t status;
	int64_t stamp_us;
};

int driver_set_format(int fd, plat::video::FrameChanFormat &fmt);
int driver_get_format(int fd, plat::video::FrameChanFormat &fmt);
// GRANTED receives the driver's count.
int driver_request_buffers(int fd, uint32_t count, uint32_t *granted);
int driver_set_banks(int fd, int32_t banks);
int driver_queue(int fd, uint32_t index, uint32_t paddr, uint32_t length);
int driver_dequeue(int fd, DequeuedBuffer &buffer);
int driver_stream(int fd, bool on);
int driver_ready_count(int fd, int32_t &ready);

} // namespace vov::fs

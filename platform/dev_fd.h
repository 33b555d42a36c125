// Ownership of one descriptor opened through the device seam.
#pragma once

#include <utility>

#include "platform/device.h"

namespace plat {

// Owns one descriptor and gives it to dev_close when reset, destroyed or assigned over; a move
// leaves -1 behind, so the emptied object closes nothing.
class DevFd {
public:
	DevFd() = default;
	explicit DevFd(int fd) : fd_(fd) {}
	~DevFd() { reset(); }
	DevFd(DevFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
	DevFd &operator=(DevFd &&other) noexcept
	{
		// Without this test a self-move would close the descriptor and end up holding -1.
		if (this != &other) {
			reset();
			fd_ = std::exchange(other.fd_, -1);
		}
		return *this;
	}
	DevFd(const DevFd &) = delete;
	DevFd &operator=(const DevFd &) = delete;

	int get() const { return fd_; }
	bool valid() const { return fd_ >= 0; }
	void reset()
	{
		if (fd_ >= 0)
			dev_close(fd_);
		fd_ = -1;
	}

private:
	int fd_ = -1;
};

} // namespace plat

// The device seam: every device file and fixed system file the libraries touch is reached through
// these calls. On the camera they pass straight to the kernel; on the host a simulated device
// registered for the path answers instead, and a path with no simulated device goes to the kernel
// under the fixed-path root.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

// A stand-in for one device path. Its open returns a real descriptor (an eventfd, a file of the
// simulated physical memory, ...) so that poll, select and close work on it unchanged; every other
// call on that descriptor is routed back to the device.
class SimDevice {
public:
	virtual ~SimDevice() = default;

	// Returns a new real descriptor, or -1 with errno set.
	virtual int open(int flags) = 0;
	// Called after the layer forgot the descriptor; closes it by default.
	virtual void close(int fd);
	virtual ssize_t read(int fd, void *buf, size_t count);
	virtual ssize_t write(int fd, const void *buf, size_t count);
	// A vectored write reaches the device as one record: by default the pieces are gathered and
	// handed to write() once.
	virtual ssize_t writev(int fd, const struct iovec *iov, int iovcnt);
	virtual int ioctl(int fd, unsigned long request, uintptr_t arg);
	virtual void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
	// Called for a range that overlaps a mapping this device made; unmaps it by default.
	virtual int munmap(void *addr, size_t length);
	// Answers access(2) for the path; present and permitted by default.
	virtual int access(int mode);
};

// Registers DEVICE for the fixed path PATH (e.g. "/dev/dsp"), replacing any earlier one.
// Descriptors already open on a replaced device keep talking to it until they are closed.
void register_device(const std::string &path, std::shared_ptr<SimDevice> device);
void unregister_device(const std::string &path);
std::shared_ptr<SimDevice> registered_device(const std::string &path);

int dev_open(const char *path, int flags, mode_t mode = 0);
int dev_close(int fd);
ssize_t dev_read(int fd, void *buf, size_t count);
ssize_t dev_write(int fd, const void *buf, size_t count);
ssize_t dev_writev(int fd, const struct iovec *iov, int iovcnt);
// ARG carries either a pointer or a value, as ioctl(2)'s third argument does.
int dev_ioctl(int fd, unsigned long request, uintptr_t arg);
template <class T>
int dev_ioctl(int fd, unsigned long request, T *arg)
{
	return dev_ioctl(fd, request, reinterpret_cast<uintptr_t>(arg));
}
void *dev_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
int dev_munmap(void *addr, size_t length);
int dev_poll(struct pollfd *fds, nfds_t nfds, int timeout_ms);
int dev_access(const char *path, int mode);

// True for the host's memory devices: character devices mem (1:1), kmem (1:2) and port (1:4).
// A host build never hands out a descriptor of one; null (1:3), zero, full and the rest of major 1
// stay usable.
bool is_host_memory_device(mode_t mode, dev_t device);

// True when FD was opened on a simulated device.
bool is_simulated(int fd);

} // namespace plat

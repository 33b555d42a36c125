/*
 * Mirrors the length of one event queue into an eventfd counter per opener, so polling any
 * descriptor agrees with the queue. queue adds one to every counter and read takes one off every
 * counter, whichever descriptor asked; one mutex keeps the two in step.
 */
#include "platform/sim/key_device.h"

#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace plat::sim {

namespace {

// Each descriptor is a semaphore eventfd whose count is the number of events waiting.
void count_events(int fd, uint64_t events)
{
	if (events > 0)
		(void)!::write(fd, &events, sizeof events);
}

} // namespace

int KeyDevice::open(int)
{
	if (int err = faults_.check(DeviceFaults::Call::open)) {
		log_.add("open failed");
		errno = err;
		return -1;
	}
	int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
	if (fd < 0)
		return -1;
	// Held over both steps so no event is missed or counted twice; with three waiting, the new
	// counter starts at 3.
	std::lock_guard lock(mutex_);
	count_events(fd, events_.size());
	open_fds_.insert(fd);
	log_.add("open");
	return fd;
}

void KeyDevice::close(int fd)
{
	std::lock_guard lock(mutex_);
	// Leaves the set before the close, so queue cannot write to a reused descriptor number.
	open_fds_.erase(fd);
	::close(fd);
	log_.add("close");
}

ssize_t KeyDevice::read(int, void *buf, size_t count)
{
	if (int err = faults_.check(DeviceFaults::Call::read)) {
		log_.add("read failed");
		errno = err;
		return -1;
	}
	std::lock_guard lock(mutex_);
	if (count < sizeof(InputEvent)) {
		errno = EINVAL;
		return -1;
	}
	if (events_.empty()) {
		errno = EAGAIN;
		return -1;
	}
	InputEvent event = events_.front();
	events_.pop_front();
	// A semaphore read takes 1 off, and EFD_NONBLOCK keeps a zero counter from blocking here under
	// the lock.
	for (int open_fd : open_fds_) {
		uint64_t one = 0;
		(void)!::read(open_fd, &one, sizeof one);
	}
	std::memcpy(buf, &event, sizeof event);
	log_.add("read");
	return sizeof event;
}

void KeyDevice::queue(const InputEvent &event)
{
	std::lock_guard lock(mutex_);
	events_.push_back(event);
	for (int fd : open_fds_)
		count_events(fd, 1);
}

} // namespace plat::sim

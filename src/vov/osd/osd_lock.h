// A hold of one of the OSD's two binary semaphores for the length of a scope.
#pragma once

#include <semaphore.h>

#include <cerrno>

namespace vov::osd {

class SemHold {
public:
	explicit SemHold(sem_t &sem) : sem_(sem)
	{
		while (sem_wait(&sem_) != 0 && errno == EINTR) {
		}
	}
	~SemHold() { sem_post(&sem_); }
	SemHold(const SemHold &) = delete;
	SemHold &operator=(const SemHold &) = delete;

private:
	sem_t &sem_;
};

} // namespace vov::osd

#include "tools/mediasim/ipc_objects.h"

#include <cerrno>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace mediasim {

namespace {

constexpr int kExclusive = 0666 | IPC_CREAT | IPC_EXCL;

// Creates the object of KEY with GET (flags -> id); a leftover under the key is removed with
// REMOVE (id) first.
template <class Get, class Remove>
int create_exclusive(Get get, Remove remove)
{
	int id = get(kExclusive);
	if (id >= 0 || errno != EEXIST)
		return id;
	int stale = get(0);
	if (stale >= 0)
		remove(stale);
	return get(kExclusive);
}

} // namespace

std::unique_ptr<MessageQueue> MessageQueue::create(key_t key)
{
	int id = create_exclusive([key](int flags) { return msgget(key, flags); },
	                          [](int stale) { msgctl(stale, IPC_RMID, nullptr); });
	if (id < 0)
		return nullptr;
	return std::unique_ptr<MessageQueue>(new MessageQueue(id));
}

MessageQueue::~MessageQueue()
{
	msgctl(id_, IPC_RMID, nullptr);
}

std::unique_ptr<SemaphoreSet> SemaphoreSet::create(key_t key)
{
	int id = create_exclusive([key](int flags) { return semget(key, 1, flags); },
	                          [](int stale) { semctl(stale, 0, IPC_RMID); });
	if (id < 0)
		return nullptr;
	if (semctl(id, 0, SETVAL, 1) != 0) {
		semctl(id, 0, IPC_RMID);
		return nullptr;
	}
	return std::unique_ptr<SemaphoreSet>(new SemaphoreSet(id, key));
}

void SemaphoreSet::remove_leftover(key_t key)
{
	int stale = semget(key, 0, 0);
	if (stale >= 0)
		semctl(stale, 0, IPC_RMID);
}

SemaphoreSet::~SemaphoreSet()
{
	semctl(id_, 0, IPC_RMID);
}

std::unique_ptr<SharedSegment> SharedSegment::create(size_t size)
{
	int id = shmget(IPC_PRIVATE, size, 0666 | IPC_CREAT);
	if (id < 0)
		return nullptr;
	void *data = shmat(id, nullptr, 0);
	// Marked at once: the segment lives while someone has it attached and no longer, so a
	// service that dies leaves none behind. Clients still attach it by its id.
	shmctl(id, IPC_RMID, nullptr);
	if (data == reinterpret_cast<void *>(-1))
		return nullptr;
	return std::unique_ptr<SharedSegment>(
	        new SharedSegment(id, static_cast<unsigned char *>(data), size));
}

SharedSegment::~SharedSegment()
{
	shmdt(data_);
}

} // namespace mediasim

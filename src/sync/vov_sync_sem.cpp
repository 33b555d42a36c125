// The per-channel System V semaphore: a cross-process lock that the kernel releases when its
// holder dies (every operation carries SEM_UNDO).
#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/sem.h>

#include "src/sync/sync_log.h"
#include "src/sync/sync_retry.h"
#include "vov_sync.h"

#define SEM_LOG(...) SYNC_LOG(VOV_LOG_ERROR, "VOVSYNCSEM", "src/sync/vov_sync_sem", __VA_ARGS__)

namespace {

// A delta of -1 blocks while the value is 0 and a delta of 1 never blocks. The undo record belongs
// to the calling process, so a lock and its unlock must come from the same process for the two to
// cancel out.
int semaphore_op(int semId, short delta)
{
	struct sembuf op {};
	op.sem_num = 0;
	op.sem_op = delta;
	op.sem_flg = SEM_UNDO;
	return semop(semId, &op, 1);
}

} // namespace

extern "C" {

int VOV_Sync_SEM_Create(int role, int key)
{
	if (role != VOV_SYNC_ROLE_SERVER && role != VOV_SYNC_ROLE_CLIENT) {
		SEM_LOG("unsupported role(%d), only support %d:server, %d:client\n", role,
		        VOV_SYNC_ROLE_SERVER, VOV_SYNC_ROLE_CLIENT);
		return -1;
	}
	bool server = role == VOV_SYNC_ROLE_SERVER;
	int id = -1;
	for (int attempt = 1;; attempt++) {
		id = semget(static_cast<key_t>(key), 1, server ? (0666 | IPC_CREAT) : 0666);
		// Only a client that finds no semaphore yet goes round again, up to the attempt limit; for
		// the server, or on another errno, the first answer is final.
		if (id >= 0 || errno != ENOENT || server || attempt >= sync_ipc::kMaxAttempts)
			break;
		sync_ipc::pause_before_retry();
	}
	if (id < 0) {
		int err = errno;
		SEM_LOG("semget key(%x) failed:%s%s\n", key, strerror(err),
		        !server && err == ENOENT ? sync_ipc::kStartServiceAdvice : "");
		return -1;
	}
	// System V does not promise a usable first value, so the server sets 1, meaning unlocked. A
	// set that already existed is given the value again too.
	if (server && semctl(id, 0, SETVAL, 1) != 0) {
		SEM_LOG("semctrl key(%x) setval failed:%s\n", key, strerror(errno));
		semctl(id, 0, IPC_RMID);
		return -1;
	}
	return id;
}

void VOV_Sync_SEM_Destroy(int role, int semId)
{
	if (role == VOV_SYNC_ROLE_SERVER && semId >= 0)
		semctl(semId, 0, IPC_RMID);
}

int VOV_Sync_SEM_LOCK(int semId)
{
	if (semaphore_op(semId, -1) == 0)
		return 0;
	int err = errno;
	SEM_LOG("lock the semId=%d failed:%s\n", semId, strerror(err));
	// -2 marks a wait cut short by a signal, with the lock not taken, so a caller can tell it from
	// a refusal.
	return err == EINTR ? -2 : -1;
}

int VOV_Sync_SEM_UNLOCK(int semId)
{
	return semaphore_op(semId, 1);
}

} // extern "C"

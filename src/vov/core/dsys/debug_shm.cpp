// The debug channel's shared area, its semaphores and the thread that serves the requests.
#include "src/vov/core/dsys/debug_shm.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/process_long.h"
#include "platform/stoppable_thread.h"
#include "src/vov/core/dsys/dsys.h"
#include "src/vov/core/dsys/dsys_print.h"

namespace vov {

namespace {

// A wait that fails for another reason than a signal is retried after this pause, so a broken
// semaphore does not spin the thread.
constexpr auto kFailedWaitPause = std::chrono::milliseconds(10);

struct DebugShm {
	DebugShmNames names;
	sem_t *to_server = SEM_FAILED;
	sem_t *to_client = SEM_FAILED;
	int fd = -1;
	void *map = MAP_FAILED;
	std::atomic<DebugShmCallback> callback{nullptr};
	plat::StoppableThread thread;
};

// The serving thread may still wait on its semaphore while the process exits.
struct Channel {
	std::mutex mutex;
	std::unique_ptr<DebugShm> psa;
	std::string suffix;
};

Channel &channel()
{
	static plat::NeverDestroyed<Channel> instance;
	return *instance;
}

const char *error_text()
{
	return std::strerror(errno);
}

// The area and its semaphores are the service's alone: a request can make the service write
// files and retune the encoder, so no other user may post one or read the replies.
constexpr mode_t kOwnerOnly = 0600;

// Creates the named semaphore afresh: one left by an earlier process is unlinked first.
sem_t *create_semaphore(const std::string &name)
{
	sem_t *sem = sem_open(name.c_str(), O_CREAT | O_EXCL, kOwnerOnly, 0);
	if (sem == SEM_FAILED && errno == EEXIST) {
		sem_unlink(name.c_str());
		sem = sem_open(name.c_str(), O_CREAT | O_EXCL, kOwnerOnly, 0);
	}
	return sem;
}

// Creates the area afresh, as the semaphores: an area left by an earlier process, or planted by
// another user, keeps its own mode and owner when merely opened.
int create_area(const std::string &name)
{
	int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, kOwnerOnly);
	if (fd < 0 && errno == EEXIST) {
		shm_unlink(name.c_str());
		fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, kOwnerOnly);
	}
	return fd;
}

void shm_thread(DebugShm &psa, plat::StoppableThread &self)
{
	for (;;) {
		if (sem_wait(psa.to_server) != 0) {
			int error = errno;
			DSYS_ERR("sem_wait %s\n", std::strerror(error));
			if (self.stop_requested())
				return;
			if (error != EINTR)
				self.sleep_for(kFailedWaitPause);
			continue;
		}
		// The stop posts the semaphore only to wake the thread: nothing is served.
		if (self.stop_requested())
			return;
		if (DebugShmCallback callback = psa.callback.load())
			callback(psa.map, kDsysAreaSize);
		else
			static_cast<DsysRequest *>(psa.map)->ret = -1;
		if (sem_post(psa.to_client) != 0)
			DSYS_ERR("sem_post %s\n", error_text());
	}
}

// Closes and unlinks one of the channel's semaphores, WHICH naming it in a failure.
int release_semaphore(sem_t *&sem, const std::string &name, const char *which)
{
	if (sem == SEM_FAILED)
		return 0;
	if (sem_close(sem) != 0) {
		DSYS_ERR_IN("shm_deinit", "sem_close %s err %s\n", which, error_text());
		return -1;
	}
	sem = SEM_FAILED;
	if (sem_unlink(name.c_str()) != 0) {
		DSYS_ERR_IN("shm_deinit", "sem_unlink %s err %s\n", which, error_text());
		return -1;
	}
	return 0;
}

// Each step is marked done, so a teardown that failed half-way can be asked again.
int teardown(DebugShm &psa)
{
	if (psa.thread.started()) {
		psa.thread.request_stop();
		sem_post(psa.to_server);
		psa.thread.stop();
	}
	if (psa.map != MAP_FAILED) {
		if (munmap(psa.map, kDsysAreaSize) != 0) {
			DSYS_ERR("munmap err %s\n", error_text());
			return -1;
		}
		psa.map = MAP_FAILED;
	}
	if (psa.fd >= 0) {
		close(psa.fd);
		psa.fd = -1;
		if (shm_unlink(psa.names.shm.c_str()) != 0) {
			DSYS_ERR("shm_unlink err %s\n", error_text());
			return -1;
		}
	}
	if (release_semaphore(psa.to_server, psa.names.to_server, "tos") != 0 ||
	    release_semaphore(psa.to_client, psa.names.to_client, "toc") != 0)
		return -1;
	return 0;
}

int setup(DebugShm &psa)
{
	psa.fd = create_area(psa.names.shm);
	if (psa.fd < 0) {
		DSYS_ERR("shm_open err %s, %s\n", error_text(), psa.names.shm.c_str());
		return -1;
	}
	if (ftruncate(psa.fd, kDsysAreaSize) != 0) {
		DSYS_ERR("ftruncate err %s\n", error_text());
		return -1;
	}
	psa.map = mmap(nullptr, kDsysAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, psa.fd, 0);
	if (psa.map == MAP_FAILED) {
		DSYS_ERR("mmap err %s\n", error_text());
		return -1;
	}
	psa.to_server = create_semaphore(psa.names.to_server);
	if (psa.to_server == SEM_FAILED) {
		DSYS_ERR("sem_open tos err %s\n", error_text());
		return -1;
	}
	psa.to_client = create_semaphore(psa.names.to_client);
	if (psa.to_client == SEM_FAILED) {
		DSYS_ERR("sem_open toc err %s\n", error_text());
		return -1;
	}
	if (psa.thread.start("shm_thread",
	                     [&psa](plat::StoppableThread &self) { shm_thread(psa, self); }) != 0) {
		DSYS_ERR("pthread_create ");
		return -1;
	}
	return 0;
}

DebugShmNames names_with_suffix(const std::string &suffix)
{
	return {"vov_deubg_shm" + suffix, "vov_deubg_sem_tos" + suffix,
	        "vov_deubg_sem_toc" + suffix};
}

} // namespace

DebugShmNames debug_shm_names()
{
	std::lock_guard lock(channel().mutex);
	return names_with_suffix(channel().suffix);
}

void debug_shm_set_name_suffix(const std::string &suffix)
{
	std::lock_guard lock(channel().mutex);
	channel().suffix = suffix;
}

int shm_init()
{
	std::lock_guard lock(channel().mutex);
	if (channel().psa) {
		DSYS_WARN("shm init already");
		return 0;
	}
	std::unique_ptr<DebugShm> psa;
	try {
		psa = std::make_unique<DebugShm>();
		psa->names = names_with_suffix(channel().suffix);
	} catch (const std::bad_alloc &) {
		DSYS_ERR("malloc err ");
		return -1;
	}
	if (setup(*psa) != 0) {
		teardown(*psa);
		return -1;
	}
	channel().psa = std::move(psa);
	return 0;
}

int shm_deinit()
{
	std::lock_guard lock(channel().mutex);
	if (!channel().psa) {
		DSYS_WARN("shm_deinit already ");
		return 0;
	}
	if (teardown(*channel().psa) != 0)
		return -1;
	channel().psa.reset();
	return 0;
}

int shm_register_cb(DebugShmCallback callback)
{
	std::lock_guard lock(channel().mutex);
	if (!channel().psa) {
		DSYS_ERR("psa == NULL");
		return -1;
	}
	channel().psa->callback = callback;
	return 0;
}

int func_init()
{
	int result = shm_init();
	if (result == 0 && shm_register_cb(func_dispatch) != 0) {
		shm_deinit();
		result = -1;
	}
	if (result != 0)
		DSYS_ERR("shm_init error");
	dsys_func_clear();
	return 0;
}

int func_deinit()
{
	return shm_deinit();
}

int DSystemInit()
{
	return func_init();
}

int DSystemExit()
{
	return func_deinit();
}

} // namespace vov

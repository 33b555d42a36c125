// A debugging tool in a process of its own: sends one request through the debug channel, fetches
// every chunk of the reply and prints what arrived.
// Usage: dsys_client NAME_SUFFIX MID FID FLAGS
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "src/vov/core/dsys/dsys.h"
#include "tests/vov/core/dsys/fnv_hash.h"

namespace {

// A server that never answers ends the client instead of hanging the test.
constexpr int kAnswerPatienceSeconds = 30;

bool wait_answer(sem_t *sem)
{
	timespec deadline;
	clock_gettime(CLOCK_REALTIME, &deadline);
	deadline.tv_sec += kAnswerPatienceSeconds;
	while (sem_timedwait(sem, &deadline) != 0) {
		if (errno != EINTR)
			return false;
	}
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 5) {
		std::fprintf(stderr, "usage: dsys_client NAME_SUFFIX MID FID FLAGS\n");
		return 2;
	}
	std::string suffix = argv[1];
	int fd = shm_open(("/vov_deubg_shm" + suffix).c_str(), O_RDWR, 0);
	sem_t *to_server = sem_open(("/vov_deubg_sem_tos" + suffix).c_str(), 0);
	sem_t *to_client = sem_open(("/vov_deubg_sem_toc" + suffix).c_str(), 0);
	if (fd < 0 || to_server == SEM_FAILED || to_client == SEM_FAILED) {
		std::printf("no channel\n");
		return 1;
	}
	void *map = mmap(nullptr, vov::kDsysAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (map == MAP_FAILED) {
		std::printf("no mapping\n");
		return 1;
	}
	auto *request = static_cast<vov::DsysRequest *>(map);
	request->mid = std::atoi(argv[2]);
	request->fid = std::atoi(argv[3]);
	request->flags = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
	uint64_t hash = zercam::test::kFnvStart;
	for (;;) {
		sem_post(to_server);
		if (!wait_answer(to_client)) {
			std::printf("no answer\n");
			return 1;
		}
		bool last = request->flags & vov::kDsysLastChunk;
		std::printf("ret=%d size=%d value=%d last=%d\n", request->ret, request->size,
		            request->value, last);
		if (request->ret != 0)
			break;
		hash = zercam::test::fnv1a(hash, request->data, static_cast<size_t>(request->size));
		if (last || request->size != vov::kDsysAreaSize - vov::kDsysHeaderSize)
			break;
		request->flags |= vov::kDsysNextChunk;
	}
	std::printf("hash=%016llx\n", static_cast<unsigned long long>(hash));
	return 0;
}

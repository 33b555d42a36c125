#include "platform/sim/phys_memory.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fixed_path.h"

namespace plat::sim {

namespace {

bool in_space(uint32_t addr, size_t count)
{
	return uint64_t{addr} + count <= kPhysSpaceSize;
}

class ScopedFd {
public:
	explicit ScopedFd(int fd) : fd_(fd) {}
	~ScopedFd()
	{
		if (fd_ >= 0)
			::close(fd_);
	}
	ScopedFd(const ScopedFd &) = delete;
	ScopedFd &operator=(const ScopedFd &) = delete;
	int get() const { return fd_; }

private:
	int fd_;
};

// Without a root nothing says which programs belong together, so each process keeps its memory
// to itself: a file without a name, made at the first use and held for the process's life (an
// int, so nothing closes it under a thread at exit).
int own_memory()
{
	static const int fd = [] {
		int made = memfd_create("zercam-physmem", MFD_CLOEXEC);
		if (made >= 0 && ftruncate(made, static_cast<off_t>(kPhysSpaceSize)) != 0) {
			::close(made);
			made = -1;
		}
		return made;
	}();
	return fd;
}

} // namespace

std::string phys_memory_path()
{
	const char *override_path = std::getenv("ZERCAM_PHYSMEM");
	if (override_path && *override_path)
		return override_path;
	if (root().empty())
		return {};
	return FixedPath("/tmp/zercam-physmem").c_str();
}

int open_phys_memory()
{
	std::string path = phys_memory_path();
	if (path.empty()) {
		int own = own_memory();
		return own < 0 ? -1 : fcntl(own, F_DUPFD_CLOEXEC, 0);
	}
	std::error_code ec;
	std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
	int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	if (fd < 0)
		return -1;
	struct stat st;
	// Extending a sparse file is idempotent, so two processes racing here both end at full
	// size.
	if (fstat(fd, &st) != 0 || (static_cast<uint64_t>(st.st_size) < kPhysSpaceSize &&
	                            ftruncate(fd, static_cast<off_t>(kPhysSpaceSize)) != 0)) {
		::close(fd);
		return -1;
	}
	return fd;
}

bool phys_read(uint32_t addr, void *buf, size_t count)
{
	if (!in_space(addr, count))
		return false;
	ScopedFd fd(open_phys_memory());
	return fd.get() >= 0 &&
	       pread(fd.get(), buf, count, static_cast<off_t>(addr)) == static_cast<ssize_t>(count);
}

bool phys_write(uint32_t addr, const void *buf, size_t count)
{
	if (!in_space(addr, count))
		return false;
	ScopedFd fd(open_phys_memory());
	return fd.get() >= 0 && pwrite(fd.get(), buf, count, static_cast<off_t>(addr)) ==
	                                static_cast<ssize_t>(count);
}

uint32_t phys_read32(uint32_t addr)
{
	uint32_t value = 0;
	phys_read(addr, &value, sizeof value);
	return value;
}

void phys_write32(uint32_t addr, uint32_t value)
{
	phys_write(addr, &value, sizeof value);
}

} // namespace plat::sim

#include "platform/device.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <new>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/fixed_path.h"
#include "platform/process_long.h"
#include "platform/simulator_hooks.h"

namespace plat {

void SimDevice::close(int fd)
{
	::close(fd);
}

ssize_t SimDevice::read(int, void *, size_t)
{
	errno = EINVAL;
	return -1;
}

ssize_t SimDevice::write(int, const void *, size_t)
{
	errno = EINVAL;
	return -1;
}

ssize_t SimDevice::writev(int fd, const struct iovec *iov, int iovcnt)
{
	std::vector<unsigned char> record;
	for (int i = 0; i < iovcnt; i++) {
		auto *base = static_cast<const unsigned char *>(iov[i].iov_base);
		record.insert(record.end(), base, base + iov[i].iov_len);
	}
	return write(fd, record.data(), record.size());
}

int SimDevice::ioctl(int, unsigned long, uintptr_t)
{
	errno = ENOTTY;
	return -1;
}

void *SimDevice::mmap(void *, size_t, int, int, int, off_t)
{
	errno = ENODEV;
	return MAP_FAILED;
}

int SimDevice::munmap(void *addr, size_t length)
{
	return ::munmap(addr, length);
}

int SimDevice::access(int)
{
	return 0;
}

namespace {

class DeviceTable {
public:
	void add_path(const std::string &path, std::shared_ptr<SimDevice> device)
	{
		std::lock_guard lock(mutex_);
		by_path_[path] = std::move(device);
	}

	void remove_path(const std::string &path)
	{
		std::lock_guard lock(mutex_);
		by_path_.erase(path);
	}

	std::shared_ptr<SimDevice> for_path(const std::string &path)
	{
		std::lock_guard lock(mutex_);
		auto it = by_path_.find(path);
		return it == by_path_.end() ? nullptr : it->second;
	}

	void add_fd(int fd, std::shared_ptr<SimDevice> device)
	{
		std::lock_guard lock(mutex_);
		by_fd_[fd] = std::move(device);
	}

	std::shared_ptr<SimDevice> for_fd(int fd)
	{
		std::lock_guard lock(mutex_);
		auto it = by_fd_.find(fd);
		return it == by_fd_.end() ? nullptr : it->second;
	}

	std::shared_ptr<SimDevice> take_fd(int fd)
	{
		std::lock_guard lock(mutex_);
		auto it = by_fd_.find(fd);
		if (it == by_fd_.end())
			return nullptr;
		auto device = std::move(it->second);
		by_fd_.erase(it);
		return device;
	}

	void add_mapping(void *addr, size_t length, std::shared_ptr<SimDevice> device)
	{
		std::lock_guard lock(mutex_);
		mappings_.push_back({reinterpret_cast<uintptr_t>(addr), length, std::move(device)});
	}

	// The device of the first mapping that [ADDR, ADDR + LENGTH) overlaps; the mappings the
	// range covers whole are forgotten.
	std::shared_ptr<SimDevice> take_mappings(void *addr, size_t length)
	{
		auto start = reinterpret_cast<uintptr_t>(addr);
		std::lock_guard lock(mutex_);
		std::shared_ptr<SimDevice> device;
		for (auto it = mappings_.begin(); it != mappings_.end();) {
			bool overlaps =
			        it->start < start + length && start < it->start + it->length;
			if (overlaps && !device)
				device = it->device;
			if (overlaps && start <= it->start &&
			    it->start + it->length <= start + length)
				it = mappings_.erase(it);
			else
				++it;
		}
		return device;
	}

private:
	struct Mapping {
		uintptr_t start;
		size_t length;
		std::shared_ptr<SimDevice> device;
	};

	std::mutex mutex_;
	std::vector<Mapping> mappings_;
	std::unordered_map<std::string, std::shared_ptr<SimDevice>> by_path_;
	std::unordered_map<int, std::shared_ptr<SimDevice>> by_fd_;
};

// Threads of the simulated devices and the libraries' exit hooks reach devices until the process
// is gone.
DeviceTable &table()
{
	static NeverDestroyed<DeviceTable> instance;
	return *instance;
}

// Under ZERCAM_SIM=1 the simulated camera hardware, when a simulator is attached, stands behind
// the device paths from the first device access with the switch on. Until then each access looks
// at the switch again, so a process (a test's child) may turn it on after earlier accesses.
void install_simulation_once()
{
	static std::atomic<bool> installed{false};
	if (installed.load(std::memory_order_acquire))
		return;
	if (!sim_enabled())
		return;
	const SimulatorHooks *hooks = simulator_hooks();
	if (!hooks) {
#ifdef ZERCAM_HOST_BUILD
		// A program that asked for the simulator but never attached it would otherwise
		// reach the host's own devices without a word. The camera's own build never runs
		// simulated and names none of it.
		static std::atomic<bool> told{false};
		if (!told.exchange(true))
			std::fputs(
			        "ZERCAM_SIM=1, but no simulator is attached (zercam_sim_attach): "
			        "device paths go to the host\n",
			        stderr);
#endif
		return;
	}
	static std::once_flag once;
	std::call_once(once, [hooks] {
		hooks->install_devices();
		installed.store(true, std::memory_order_release);
	});
}

std::shared_ptr<SimDevice> device_for_path(const char *path)
{
	install_simulation_once();
	return table().for_path(path);
}

#ifdef ZERCAM_HOST_BUILD
// Where PATH leads once its directories and any chain of links at its end are resolved, whether or
// not the target exists.
std::string final_target(const std::string &path)
{
	namespace fs = std::filesystem;
	std::error_code ec;
	fs::path current = fs::weakly_canonical(path, ec);
	if (ec)
		return path;
	for (int hops = 0; hops < 16 && fs::is_symlink(fs::symlink_status(current, ec)); hops++) {
		fs::path link = fs::read_symlink(current, ec);
		if (ec)
			break;
		current = fs::weakly_canonical(current.parent_path() / link, ec);
		if (ec)
			break;
	}
	return current.string();
}

// Paths whose real counterparts would touch this host's memory, clock or power state. The
// simulated camera answers for them before the kernel is asked.
bool is_protected_host_path(const std::string &resolved)
{
	static const char *const protected_paths[] = {"/dev/mem",  "/dev/rmem", "/dev/pmem",
	                                              "/dev/kmem", "/dev/rtc0", "/sys/power/state"};
	std::string target = final_target(resolved);
	for (const char *candidate : protected_paths)
		if (target == candidate || resolved == candidate)
			return true;
	return false;
}

// Whatever name led to it (a link the path check cannot follow, a device node made elsewhere),
// an opened host memory device is given back.
bool opened_host_memory_device(int fd)
{
	struct stat st;
	return fstat(fd, &st) == 0 && is_host_memory_device(st.st_mode, st.st_rdev);
}
#endif

// Whether the kernel may be asked for RESOLVED, a path under the root; false with errno set: the
// path did not fit, or (EACCES) the host build must never reach it.
bool kernel_may_answer(const FixedPath &resolved)
{
	if (resolved.error()) {
		errno = resolved.error();
		return false;
	}
#ifdef ZERCAM_HOST_BUILD
	if (is_protected_host_path(resolved.c_str())) {
		errno = EACCES;
		return false;
	}
#endif
	return true;
}

// The seam answers as the kernel does: a shortage inside it (a table entry, a simulated device's
// own record) is FAILURE with errno ENOMEM, never an exception thrown into the C code above.
template <typename Call>
auto shortage_as_enomem(decltype(std::declval<Call>()()) failure, Call &&call) noexcept
{
	try {
		return call();
	} catch (const std::bad_alloc &) {
		errno = ENOMEM;
		return failure;
	}
}

int open_routed(const char *path, int flags, mode_t mode)
{
	if (auto device = device_for_path(path)) {
		int fd = device->open(flags);
		if (fd < 0)
			return fd;
		try {
			table().add_fd(fd, device);
		} catch (const std::bad_alloc &) {
			device->close(fd);
			throw;
		}
		return fd;
	}
	const FixedPath resolved(path);
	if (!kernel_may_answer(resolved))
		return -1;
	int fd = ::open(resolved.c_str(), flags, mode);
#ifdef ZERCAM_HOST_BUILD
	if (fd >= 0 && opened_host_memory_device(fd)) {
		::close(fd);
		errno = EACCES;
		return -1;
	}
#endif
	return fd;
}

void *mmap_routed(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
	auto device = table().for_fd(fd);
	if (!device)
		return ::mmap(addr, length, prot, flags, fd, offset);
	void *mapped = device->mmap(addr, length, prot, flags, fd, offset);
	if (mapped == MAP_FAILED)
		return mapped;
	try {
		table().add_mapping(mapped, length, device);
	} catch (const std::bad_alloc &) {
		device->munmap(mapped, length);
		throw;
	}
	return mapped;
}

} // namespace

void register_device(const std::string &path, std::shared_ptr<SimDevice> device)
{
	table().add_path(path, std::move(device));
}

void unregister_device(const std::string &path)
{
	table().remove_path(path);
}

std::shared_ptr<SimDevice> registered_device(const std::string &path)
{
	return table().for_path(path);
}

int dev_open(const char *path, int flags, mode_t mode)
{
	if (!path) {
		errno = EFAULT;
		return -1;
	}
	return shortage_as_enomem(-1, [&] { return open_routed(path, flags, mode); });
}

int dev_close(int fd)
{
	return shortage_as_enomem(-1, [&] {
		if (auto device = table().take_fd(fd)) {
			device->close(fd);
			return 0;
		}
		return ::close(fd);
	});
}

ssize_t dev_read(int fd, void *buf, size_t count)
{
	return shortage_as_enomem(ssize_t{-1}, [&] {
		if (auto device = table().for_fd(fd))
			return device->read(fd, buf, count);
		return ::read(fd, buf, count);
	});
}

ssize_t dev_write(int fd, const void *buf, size_t count)
{
	return shortage_as_enomem(ssize_t{-1}, [&] {
		if (auto device = table().for_fd(fd))
			return device->write(fd, buf, count);
		return ::write(fd, buf, count);
	});
}

ssize_t dev_writev(int fd, const struct iovec *iov, int iovcnt)
{
	return shortage_as_enomem(ssize_t{-1}, [&] {
		if (auto device = table().for_fd(fd))
			return device->writev(fd, iov, iovcnt);
		return ::writev(fd, iov, iovcnt);
	});
}

int dev_ioctl(int fd, unsigned long request, uintptr_t arg)
{
	return shortage_as_enomem(-1, [&] {
		if (auto device = table().for_fd(fd))
			return device->ioctl(fd, request, arg);
		return ::ioctl(fd, request, arg);
	});
}

void *dev_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
	return shortage_as_enomem(
	        MAP_FAILED, [&] { return mmap_routed(addr, length, prot, flags, fd, offset); });
}

int dev_munmap(void *addr, size_t length)
{
	// Simulated mappings are real mappings of real descriptors; their device hears of the
	// unmap.
	if (auto device = table().take_mappings(addr, length))
		return device->munmap(addr, length);
	return ::munmap(addr, length);
}

int dev_poll(struct pollfd *fds, nfds_t nfds, int timeout_ms)
{
	// Simulated descriptors are real ones whose readiness their device drives.
	return ::poll(fds, nfds, timeout_ms);
}

int dev_access(const char *path, int mode)
{
	if (!path) {
		errno = EFAULT;
		return -1;
	}
	return shortage_as_enomem(-1, [&] {
		if (auto device = device_for_path(path))
			return device->access(mode);
		const FixedPath resolved(path);
		if (!kernel_may_answer(resolved))
			return -1;
		return ::access(resolved.c_str(), mode);
	});
}

bool is_host_memory_device(mode_t mode, dev_t device)
{
	if (!S_ISCHR(mode) || major(device) != 1)
		return false;
	const unsigned minor_number = minor(device);
	return minor_number == 1 || minor_number == 2 || minor_number == 4;
}

bool is_simulated(int fd)
{
	return table().for_fd(fd) != nullptr;
}

} // namespace plat

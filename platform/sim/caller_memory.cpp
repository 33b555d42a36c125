#include "platform/sim/caller_memory.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace plat::sim {

namespace {

// The bytes pass through a pipe: the kernel checks the caller's side of each system call and
// answers EFAULT for an address it cannot use, the emulator of the 32-bit build likewise. Up to
// PIPE_BUF bytes go in one piece, so one write and one read move a whole record.
int copy_through_pipe(const void *from, void *to, size_t size)
{
	if (size > PIPE_BUF)
		return EINVAL;
	int ends[2];
	if (pipe2(ends, O_CLOEXEC) != 0)
		return errno;
	UniqueFd out(ends[0]), in(ends[1]);
	ssize_t put = write(in.get(), from, size);
	if (put < 0)
		return errno;
	if (size_t(put) != size)
		return EFAULT;
	ssize_t got = read(out.get(), to, size);
	if (got < 0)
		return errno;
	return size_t(got) == size ? 0 : EFAULT;
}

} // namespace

int copy_from_caller(uintptr_t from, std::span<std::byte> to)
{
	return copy_through_pipe(reinterpret_cast<const void *>(from), to.data(), to.size());
}

int copy_to_caller(uintptr_t to, std::span<const std::byte> from)
{
	return copy_through_pipe(from.data(), reinterpret_cast<void *>(to), from.size());
}

} // namespace plat::sim

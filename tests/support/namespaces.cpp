#include "tests/support/namespaces.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/unique_fd.h"

namespace zercam::test {

namespace {

bool write_file(const std::string &path, const std::string &text)
{
	plat::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
	return fd.get() >= 0 &&
	       write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Gives PROCESS, just moved into a new user namespace, its own user and group ids there, so the
// files it creates and the permission checks it meets look as they do outside.
bool map_own_ids(pid_t process, uid_t uid, gid_t gid)
{
	std::string proc = "/proc/" + std::to_string(process);
	return write_file(proc + "/uid_map",
	                  std::to_string(uid) + " " + std::to_string(uid) + " 1\n") &&
	       write_file(proc + "/setgroups", "deny") &&
	       write_file(proc + "/gid_map",
	                  std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
}

// Moves the process into a new user namespace with its ids kept. The maps must be written from
// outside: root may map its own id 0 only with a capability held in the parent namespace, which
// the process gives up by entering the new one. So a child forked before the move, still outside,
// writes them. False when the kernel refuses the namespace.
bool enter_user_namespace()
{
	int go[2];
	if (pipe2(go, O_CLOEXEC) != 0)
		return false;
	const pid_t parent = getpid();
	const uid_t uid = getuid();
	const gid_t gid = getgid();
	pid_t child = fork();
	if (child < 0) {
		close(go[0]);
		close(go[1]);
		return false;
	}
	if (child == 0) {
		close(go[1]);
		char entered = 0;
		bool mapped =
		        read(go[0], &entered, 1) == 1 && entered && map_own_ids(parent, uid, gid);
		_exit(mapped ? 0 : 1);
	}
	close(go[0]);
	const char entered = unshare(CLONE_NEWUSER) == 0;
	const int unshare_errno = errno;
	bool told = write(go[1], &entered, 1) == 1;
	close(go[1]);
	int status = 0;
	bool mapped = waitpid(child, &status, 0) == child && WIFEXITED(status) &&
	              WEXITSTATUS(status) == 0;
	if (!entered) {
		errno = unshare_errno;
		return false;
	}
	if (!told || !mapped) {
		// Unmapped ids would make every file the tests create fail.
		std::fprintf(stderr, "test main: cannot map ids in the private user namespace\n");
		std::exit(1);
	}
	return true;
}

bool bring_loopback_up()
{
	plat::UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	if (sock.get() < 0)
		return false;
	struct ifreq request {};
	std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
	if (ioctl(sock.get(), SIOCGIFFLAGS, &request) != 0)
		return false;
	request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
	return ioctl(sock.get(), SIOCSIFFLAGS, &request) == 0;
}

} // namespace

void enter_program_namespaces()
{
	// Without a user namespace of its own (user namespaces switched off, or already threaded),
	// a root program can still take IPC and network namespaces; anyone else runs in the
	// machine's, and the fixtures that need fresh ones skip.
	enter_user_namespace();
	std::string why = enter_fresh_namespaces(CLONE_NEWIPC | CLONE_NEWNET);
	if (!why.empty())
		std::fprintf(stderr, "test main: running in the machine's namespaces (%s)\n",
		             why.c_str());
}

std::string enter_fresh_namespaces(int flags)
{
	if (unshare(flags) != 0)
		return std::string("no private namespaces here: unshare failed: ") +
		       std::strerror(errno);
	if ((flags & CLONE_NEWNET) && !bring_loopback_up())
		return std::string("cannot bring lo up in the private network namespace: ") +
		       std::strerror(errno);
	return {};
}

} // namespace zercam::test

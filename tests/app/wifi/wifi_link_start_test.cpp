// Starting the receiver: refused while the reply port is taken or a receiver exists, without
// leaking a descriptor or disturbing the running receiver.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/wifi/wifi_ports.h"
#include "platform/unique_fd.h"
#include "tests/app/wifi/wifi_fixture.h"
#include "tests/support/capture.h"

namespace {

using namespace std::chrono_literals;
using namespace qv;
using zercam::test::eventually;

// The directory iterator's own descriptor is in each count, so it cancels out when two counts are
// compared.
size_t open_descriptors()
{
	return static_cast<size_t>(
	        std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
	                      std::filesystem::directory_iterator()));
}

// Keeps the reply port taken for as long as the returned descriptor lives; an invalid one means
// that the bind failed.
plat::UniqueFd hold_reply_port()
{
	plat::UniqueFd holder(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	sockaddr_in local{};
	local.sin_family = AF_INET;
	local.sin_port = htons(kWifiReplyPort);
	local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (bind(holder.get(), reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
		return {};
	return holder;
}

// Ends the child process with 1, which the parent's check for exit code 0 reports as a failure.
[[noreturn]] void fail(const char *why)
{
	fprintf(stderr, "%s\n", why);
	exit(1);
}

// The receiver is process-wide, so the whole life runs in a process of its own.
void start_life()
{
	{
		plat::UniqueFd holder = hold_reply_port();
		if (!holder.valid())
			fail("reply port already in use");
		// Counted with the holder already open, so that only the refused start can change the
		// number. The holder closes at the end of this block, which frees the port for the next
		// start.
		const size_t before = open_descriptors();
		if (hichannel_start() != -1)
			fail("start succeeded on a taken port");
		if (open_descriptors() != before)
			fail("refused start leaked a descriptor");
	}
	if (hichannel_start() != 0)
		fail("start on a free port failed");
	if (!eventually([] { return hichannel_running() == 1; }))
		fail("receive thread never ran");

	wifisim::WifiSim sim;
	if (!sim.start())
		fail("command port in use");
	// Taken anew, as the receiver and the relay have opened descriptors since.
	const size_t before = open_descriptors();
	int while_running = 0, after_stop = 0;
	const std::string printed = zercam::test::printed_by([&] {
		while_running = hichannel_start();
		// The start after this must be refused like the one before it: a stop doesn't make room
		// for a second receiver.
		hichannel_stop();
		after_stop = hichannel_start();
	});
	if (while_running != -1 || after_stop != -1)
		fail("second start accepted");
	if (printed != "hichannel already running\nhichannel already running\n")
		fail(("unexpected output: " + printed).c_str());
	if (open_descriptors() != before)
		fail("second start leaked a descriptor");

	// Shows that the first receiver still handles replies after both refused starts and the stop.
	sim.push(10, "connected");
	if (!eventually([] { return hichannel_reply_state.netstat.load() == 1; }))
		fail("the first receiver stopped dispatching");
	exit(0);
}

TEST(HichannelStart, RefusesWithoutLeakingOrDisturbingTheReceiver)
{
	// The threadsafe style runs the test binary afresh for the child, so no receiver or thread of
	// an earlier test is carried into it.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(start_life(), testing::ExitedWithCode(0), "");
}

} // namespace

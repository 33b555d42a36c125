// The relay stand-in over loopback: what it answers, when, and what it logs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/support/target_program.h"
#include "tools/wifisim/ports.h"
#include "tools/wifisim/reply_table.h"
#include "tools/wifisim/wifisim.h"

// Handed to posix_spawn so that the relay runs with this process's environment. The declaration
// stands outside the unnamed namespace because inside it would declare a different variable with
// internal linkage.
extern char **environ;

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

sockaddr_in loopback(uint16_t port)
{
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(port);
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	return address;
}

// Plays the program: sends commands to the relay and receives its replies on the reply port.
class Program {
public:
	// The reply port is a fixed number, so while one Program holds it another one's bind fails. A
	// constructor cannot use ASSERT_TRUE, so the outcome is kept for bound() and the test checks
	// it.
	Program() : replies_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
	{
		const sockaddr_in local = loopback(wifisim::kReplyPort);
		bound_ = bind(replies_.get(), reinterpret_cast<const sockaddr *>(&local),
		              sizeof local) == 0;
	}
	bool bound() const { return bound_; }

	// Each datagram leaves from a fresh socket with a port the kernel picks, so a reply reaches
	// the test only if the relay addresses it to kReplyPort rather than to the sender. The result
	// of sendto is dropped; a command that got lost shows up as a later expectation that times
	// out.
	void send(const std::string &datagram) const
	{
		plat::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
		const sockaddr_in relay = loopback(wifisim::kCommandPort);
		sendto(fd.get(), datagram.data(), datagram.size(), 0,
		       reinterpret_cast<const sockaddr *>(&relay), sizeof relay);
	}

	// Nothing within TIMEOUT, or a failed call, gives nullopt. An empty datagram gives an empty
	// string instead, and the tests rely on that difference.
	std::optional<std::string> receive(milliseconds timeout) const
	{
		pollfd watched = {replies_.get(), POLLIN, 0};
		if (poll(&watched, 1, static_cast<int>(timeout.count())) != 1)
			return std::nullopt;
		// Twice the 1024 bytes of the longest datagram expected here; recv would silently cut off
		// whatever exceeds the buffer.
		std::string datagram(2048, '\0');
		const ssize_t count = recv(replies_.get(), datagram.data(), datagram.size(), 0);
		if (count < 0)
			return std::nullopt;
		datagram.resize(static_cast<size_t>(count));
		return datagram;
	}

private:
	plat::UniqueFd replies_;
	bool bound_ = false;
};

class WifiSimTest : public testing::Test {
protected:
	void SetUp() override
	{
		// The reply port is bound before the relay starts, so no answer can be sent before there
		// is a socket to take it.
		ASSERT_TRUE(program.bound());
		ASSERT_TRUE(sim.start());
	}

	// Declared before the relay and therefore destroyed after it: the reply port stays open until
	// the relay is gone.
	Program program;
	wifisim::WifiSim sim;
};

struct AnswerCase {
	const char *command;
	// An answer starts with one byte for its code, so 18 is written \x12. Some literals are split
	// after that byte because a hex escape takes in every hex digit that follows: "\x0aconnected"
	// would swallow the c. No value means that the command gets no reply.
	std::optional<std::string> answer;
};

// clang-format off
const AnswerCase kDefaultAnswers[] = {
        {"cmd_get_version||", "\x12ZW-1.0.3"},
        {"cmd_get_netstat||", "\x0a" "connected"},
        {"cmd_get_event||", "\x03key"},
        {"cmd_get_time||", "\x09" "1617000000"},
        {"cmd_get_sysstat||", "\x0e" "1||2||3||4||"},
        {"cmd_get_ip||", "\x0b" "192.168.4.2"},
        {"cmd_set_sleep||", std::nullopt},
        {"cmd_set_netcfg||a||b||", std::nullopt},
        {"cmd_soft_reboot||", std::nullopt},
        {"cmd_set_p2p||x", std::nullopt},
};
// clang-format on

TEST_F(WifiSimTest, AnswersEachCommandAsTheChipDoes)
{
	for (const auto &c : kDefaultAnswers) {
		program.send(c.command);
		// An expected answer may take up to 3 s, but returns as soon as it is there. A silent
		// command costs its whole wait, so that one is kept to 100 ms.
		EXPECT_EQ(program.receive(c.answer ? 3000ms : 100ms), c.answer) << c.command;
	}
	EXPECT_EQ(sim.received().size(), std::size(kDefaultAnswers));
}

TEST_F(WifiSimTest, OverriddenAnswersKeepTheirDelayOrSilence)
{
	sim.replies().set("cmd_get_version", {18, "late", 150ms});
	sim.replies().silence("cmd_get_netstat");
	// A negative code goes out as its low byte: -7 is 256 - 7 = 249, or 0xf9. The text starts with
	// a zero byte, so its length is given; a plain C string would end there and be empty.
	sim.replies().set("cmd_get_time", {-7, std::string("\0x", 2)});

	// Taken before the command is sent, so the measured time includes the relay's whole delay and
	// cannot come out shorter than it.
	const auto asked = std::chrono::steady_clock::now();
	program.send("cmd_get_version||");
	EXPECT_EQ(program.receive(3000ms), "\x12late");
	EXPECT_GE(std::chrono::steady_clock::now() - asked, 150ms);

	program.send("cmd_get_netstat||");
	EXPECT_EQ(program.receive(300ms), std::nullopt);

	program.send("cmd_get_time||");
	EXPECT_EQ(program.receive(3000ms), std::string("\xf9\0x", 3));
}

TEST_F(WifiSimTest, PushesAndInjectionsArriveInTimeOrder)
{
	// The later push is queued first, so arrival in the order of the calls would fail the test.
	// Pushes get their code byte in front, 17 as \x11, while injected bytes arrive exactly as
	// given, even none at all.
	sim.push(17, "later", 200ms);
	sim.push(3, "pir", 50ms);
	sim.inject("");
	sim.inject(std::string(1024, 'z'));
	EXPECT_EQ(program.receive(3000ms), "");
	EXPECT_EQ(program.receive(3000ms), std::string(1024, 'z'));
	EXPECT_EQ(program.receive(3000ms), "\x03pir");
	EXPECT_EQ(program.receive(3000ms), "\x11later");
	// The four sent events are the two injections and the two pushes. The log gets up to 3 s to
	// show them all.
	ASSERT_TRUE(sim.wait_for(
	        [](const auto &events) {
		        return std::count_if(events.begin(), events.end(), [](const auto &event) {
			               return event.direction == wifisim::Direction::Sent;
		               }) == 4;
	        },
	        3000ms));
}

TEST(WifiSimBuffer, LogsTheReceiveBufferItGot)
{
	struct BufferCase {
		bool default_buffer;
		int at_least;
		int below;
	};
	// The ranges meet at 8 << 20 = 8388608 bytes: the relay's own choice must reach it and the
	// system default must stay below it. Each pass builds its own relay, which is destroyed at the
	// end of the pass and so frees the port for the next.
	for (const BufferCase c :
	     {BufferCase{false, 8 << 20, INT32_MAX}, BufferCase{true, 1, 8 << 20}}) {
		wifisim::Options options;
		options.default_receive_buffer = c.default_buffer;
		wifisim::WifiSim sim(options);
		ASSERT_TRUE(sim.start());
		EXPECT_GE(sim.receive_buffer_size(), c.at_least);
		EXPECT_LT(sim.receive_buffer_size(), c.below);
		EXPECT_EQ(sim.notes().front(),
		          "receive buffer " + std::to_string(sim.receive_buffer_size()) + " bytes");
	}
}

TEST(WifiSimBuffer, SecondRelayCannotTakeThePort)
{
	wifisim::WifiSim first;
	wifisim::WifiSim second;
	ASSERT_TRUE(first.start());
	EXPECT_FALSE(second.start());
}

// Sends COUNT datagrams of SIZE bytes to the relay from one socket, as fast as the kernel takes
// them.
void flood(int count, size_t size)
{
	plat::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	const sockaddr_in relay = loopback(wifisim::kCommandPort);
	const std::string datagram(size, 'f');
	// A datagram that finds the relay's buffer full is dropped on the receiving side while sendto
	// still reports success, so the results say nothing about losses.
	for (int i = 0; i < count; i++)
		sendto(fd.get(), datagram.data(), datagram.size(), 0,
		       reinterpret_cast<const sockaddr *>(&relay), sizeof relay);
}

TEST(WifiSimStall, StopsReadingAtTheGivenDatagramAndCountsTheKernelsDrops)
{
	wifisim::Options options;
	// The 400 datagrams of 1000 bytes sent below are meant to overflow the buffer. The 8 MiB one
	// that the relay otherwise asks for could hold them all.
	options.default_receive_buffer = true;
	options.stall_at = 3;
	options.stall_for = 1000ms;
	wifisim::WifiSim sim(options);
	ASSERT_TRUE(sim.start());
	if (!sim.counts_kernel_drops())
		GTEST_SKIP() << "this kernel or emulator does not count drops at a socket";
	flood(3, 10);
	ASSERT_TRUE(sim.wait_for(
	        [](const auto &events) {
		        // The third datagram triggers the stall and nothing is read during it, so its note
		        // stays the last event until reading resumes.
		        return events.back().bytes == "reading stopped for 1000 ms";
	        },
	        3000ms));
	// Nothing is read while it stands still, so these fill the buffer and the rest is dropped.
	flood(400, 1000);
	ASSERT_TRUE(sim.wait_for(
	        [](const auto &events) {
		        // Looks through all events, since the datagrams waiting in the buffer are logged
		        // right after this note and it may no longer be the last.
		        return std::any_of(events.begin(), events.end(), [](const auto &event) {
			        return event.bytes == "reading again";
		        });
	        },
	        5000ms));
	// A datagram read carries the count of the drops before it.
	Program().send("cmd_get_version||");
	ASSERT_TRUE(sim.wait_for(
	        [](const auto &events) {
		        return std::any_of(events.begin(), events.end(), [](const auto &event) {
			        return event.bytes == "cmd_get_version||";
		        });
	        },
	        5000ms));
	EXPECT_GT(sim.kernel_drops(), 0u);
	// 3 + 400 + 1 = 404 datagrams were sent, so fewer received means that some were lost.
	EXPECT_LT(sim.received().size(), 404u);
}

TEST(WifiSimUpgradeOut, AFileItCannotWriteIsReported)
{
	wifisim::Options options;
	options.upgrade_out = "/nonexistent-dir/image.bin";
	wifisim::WifiSim sim(options);
	ASSERT_TRUE(sim.start());
	Program program;
	for (const char *frame : {"cmd_upg||start_upg||", "cmd_upg||ab||", "cmd_upg||end_upg||"})
		program.send(frame);
	ASSERT_TRUE(sim.wait_for_upgrade(1, 3000ms));
	// Note 0 is the receive buffer's size, so the failed write comes as note 1, with the system's
	// text for a missing directory.
	EXPECT_EQ(sim.notes().at(1), "upgrade image not written to /nonexistent-dir/image.bin: No "
	                             "such file or directory");
}

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	// Stream buffer iterators copy every byte, white space and zeros included. A file that cannot
	// be opened gives an empty string, which then fails the comparison with the image.
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program the run script starts: it reports an upgrade and writes its image when stopped.
TEST(WifiSimProgram, ReportsTheUpgradeWhenTerminated)
{
	Program program;
	ASSERT_TRUE(program.bound());
	const std::string image_path = std::filesystem::temp_directory_path() /
	                               ("wifisim-image-" + std::to_string(getpid()));
	int output[2];
	// Close-on-exec keeps both ends out of the relay; only the copy made by adddup2 survives
	// there, as its standard output.
	ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
	plat::UniqueFd read_end(output[0]);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
	// The reply's text is all that follows the second colon and may hold colons itself: 18:0:V:9
	// is answered as byte 0x12 and then V:9.
	zercam::test::TargetCommand command(WIFISIM_PATH, {"--upg-out", image_path, "--reply",
	                                                   "cmd_get_version=18:0:V:9",
	                                                   "--print-log", "--live-log"});
	pid_t pid = -1;
	ASSERT_EQ(posix_spawn(&pid, command.path(), &actions, nullptr, command.argv(), environ), 0);
	posix_spawn_file_actions_destroy(&actions);
	// With this copy of the write end still open, the read loops below would never see the end of
	// the output after the relay exits.
	close(output[1]);

	FILE *lines = fdopen(read_end.release(), "r");
	ASSERT_NE(lines, nullptr);
	char line[4096];
	std::string printed;
	// The text is searched before another line is read, since fgets would block once the relay has
	// nothing more to print. If the relay dies first, fgets returns null and the loop ends.
	while (printed.find("READY\n") == std::string::npos && fgets(line, sizeof line, lines))
		printed += line;
	ASSERT_NE(printed.find("READY\n"), std::string::npos) << printed;

	program.send("cmd_get_version||");
	EXPECT_EQ(program.receive(3000ms), "\x12V:9");
	// The live log shows the command while the relay runs.
	while (printed.find(" rx      17 cmd_get_version||\n") == std::string::npos &&
	       fgets(line, sizeof line, lines))
		printed += line;
	EXPECT_NE(printed.find(" rx      17 cmd_get_version||\n"), std::string::npos) << printed;
	// The image holds a zero byte and ends in the separator itself, so just the frame's own final
	// || may be cut off. The frame has 9 + 6 + 2 = 17 bytes, the length that the log line checked
	// below shows.
	const std::string image = std::string("ab\0c||", 6);
	program.send("cmd_upg||start_upg||");
	program.send("cmd_upg||" + image + "||");
	program.send("cmd_upg||end_upg||");
	// The live log reports the upgrade once its file is written.
	while (printed.find(" upgrade frames 1 bytes 6 ") == std::string::npos &&
	       fgets(line, sizeof line, lines))
		printed += line;
	kill(pid, SIGTERM);
	// Reads to the end of the output before waitpid, so the relay cannot hang on a full pipe while
	// this process waits for it to exit.
	while (fgets(line, sizeof line, lines))
		printed += line;
	fclose(lines);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(read_file(image_path), image);
	std::filesystem::remove(image_path);
	EXPECT_NE(printed.find("wifisim: upgrade frames 1 bytes 6 sha256 "
	                       "098fb922bbd6294a59d0f152824345c03f996795eed2f75c387563c9caed64aa"),
	          std::string::npos)
	        << printed;
	// One version request and three upgrade frames.
	EXPECT_NE(printed.find("wifisim: 4 datagrams received"), std::string::npos) << printed;
	EXPECT_NE(printed.find(" rx      18 cmd_upg||end_upg||\n"), std::string::npos) << printed;
	EXPECT_NE(printed.find(" rx      17 cmd_upg||ab\\x00c||||\n"), std::string::npos)
	        << printed;
}

// What a person who asks the program how to use it, or mistypes, gets: the usage on the stream
// that fits the exit status, with every command name a --reply or --silent takes.
TEST(WifiSimProgram, PrintsItsUsageWithTheCommandNames)
{
	struct Case {
		std::string arg;
		int status;
		bool usage_on_stdout;
	};
	const Case cases[] = {
	        {"--help", 0, true},
	        {"-h", 0, true},
	        {"--banana", 2, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.arg);
		const std::string line =
		        zercam::test::TargetCommand(WIFISIM_PATH, {c.arg}).shell_line();
		// Each stream read by itself: the other one goes to /dev/null.
		for (const bool stdout_side : {true, false}) {
			// The shell applies redirections from left to right: 2>&1 first points the error
			// stream at the pipe, then standard output goes to /dev/null. The other order would
			// send both to /dev/null.
			FILE *pipe =
			        popen((line + (stdout_side ? " 2>/dev/null" : " 2>&1 >/dev/null"))
			                      .c_str(),
			              "r");
			ASSERT_NE(pipe, nullptr);
			std::string text;
			char buffer[512];
			while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
				text.append(buffer, got);
			const int status = pclose(pipe);
			ASSERT_TRUE(WIFEXITED(status));
			EXPECT_EQ(WEXITSTATUS(status), c.status);
			if (stdout_side != c.usage_on_stdout) {
				EXPECT_EQ(text.find("usage: wifisim"), std::string::npos) << text;
				continue;
			}
			EXPECT_NE(text.find("usage: wifisim"), std::string::npos) << text;
			// Whole words: cmd_set_p2p must not pass by cmd_set_push's first letters.
			for (const std::string_view name : wifisim::command_names()) {
				const size_t at = text.find(" " + std::string(name));
				// If the name is missing, at + 1 wraps round to 0. The value is harmless because
				// the check below tests at first.
				const size_t end = at + 1 + name.size();
				EXPECT_TRUE(at != std::string::npos && end < text.size() &&
				            (text[end] == ' ' || text[end] == '\n'))
				        << name << " in " << text;
			}
		}
	}
}

} // namespace

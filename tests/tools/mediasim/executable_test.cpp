// The mediasim program as the run script starts it: serves until SIGTERM, then removes its IPC
// objects and prints its journal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/target_program.h"
#include "tests/support/temp_root.h"
#include "tests/sync/sync_fixture.h"
#include "tests/tools/mediasim/program_run.h"
#include "tools/mediasim/program_options.h"
#include "vov_sync.h"

namespace {

using namespace std::chrono_literals;
using mediasim_test::finish_program;
using mediasim_test::read_all;
using mediasim_test::read_line;
using mediasim_test::start_program;
using zercam::test::TargetCommand;

// Waits until the two queues exist and hold no message.
bool wait_for_idle_queues()
{
	// Gives up after 500 tries of 10 ms, about five seconds. Exactly two queues are asked for, so
	// another program's queue in the same IPC namespace would keep this from coming true. An empty
	// queue says that the messages were taken, not that the work on them is finished.
	for (int i = 0; i < 500; i++) {
		auto queues = sync_test::sysv_objects("msg");
		if (queues.size() == 2 && queues[0].count == 0 && queues[1].count == 0)
			return true;
		std::this_thread::sleep_for(10ms);
	}
	return false;
}

TEST(MediasimProgram, ServesUntilTerminatedAndPrintsItsJournal)
{
	// Runs once, before the program is started, because a child inherits the IPC namespace of its
	// parent. The counts of queues and semaphores below then cover this test's objects alone. The
	// result is not used: where the system refuses, the test goes on in the namespace it has.
	static const bool private_ipc = unshare(CLONE_NEWIPC) == 0;
	(void)private_ipc;
	zercam::test::TempRoot root;
	int output[2];
	ASSERT_EQ(pipe(output), 0);
	// Built before the fork, so that the child has little left to do but redirect its output and
	// start the program. The 100 ms makes the queues appear late, which the wait below has to
	// bridge.
	TargetCommand command(MEDIASIM_PATH,
	                      {"--root", root.path(), "--wall", "0", "--late-ms", "100"});
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		dup2(output[1], STDOUT_FILENO);
		close(output[0]);
		execv(command.path(), command.argv());
		// Reached only if execv fails; _exit leaves without running the test program's exit
		// handlers or flushing its copied buffers.
		_exit(127);
	}
	// A reader sees the end of the pipe only when no write end is open, so the parent gives up its
	// own, or reading to the end would wait for ever.
	close(output[1]);
	ASSERT_TRUE(wait_for_idle_queues());
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(0, 0, nullptr, nullptr), 0);
	ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(0), 0);
	ASSERT_EQ(VOV_Sync_Client_Destory(), 0);
	// The destruction has no reply: it is journalled once the service took it off the queue.
	ASSERT_TRUE(wait_for_idle_queues());
	kill(child, SIGTERM);
	// Read to the end before waitpid: a child blocked on a full pipe would never exit.
	std::string journal = read_all(output[0]);
	close(output[0]);
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	// The two channel calls make one line each; creating and destroying the client leave none.
	EXPECT_EQ(journal, "0x00000001 chn=0 code=0x00001 size=0\n"
	                   "0x00000002 chn=0 code=0x00002 size=0\n");
	EXPECT_TRUE(sync_test::sysv_objects("msg").empty());
	EXPECT_TRUE(sync_test::sysv_objects("sem").empty());
}

// Kept by hand: an option missing here is not looked for in the usage text.
const char *const kOptionNames[] = {"--root",       "--key-file",   "--wall",    "--late-ms",
                                    "--stream",     "--ring-bytes", "--fps",     "--raw-video",
                                    "--frame-size", "--qr",         "--tone",    "--fault",
                                    "--pipeline",   "--encoder",    "--journal", "--journal-max",
                                    "--list-codes", "--help"};

struct RefusedLine {
	// The words after "--root ROOT", which case_args puts in front.
	std::vector<std::string> args;
	// What follows "mediasim: " on the first line; "{root}" stands for the case's root.
	std::string message;
};

// Beginnings shared by several rows. Objects of one source file are initialised in order of
// definition, so these have to stand above the table that adds to them.
const std::string kStreamForm = "--stream takes TYPE:FILE, TYPE a channel type 0 to 6 (1 main "
                                "stream, 2 sub stream, 3 snapshot), not ";
const std::string kRawForm = "--raw-video takes WxH:FILE of whole NV12 frames, not ";
const std::string kNoStreams = "--ring-bytes and --fps act on the --stream files; none is given";

// clang-format off
const RefusedLine kRefusedLines[] = {
        {{"--wall", "banana"}, "--wall takes 0, 2 or 3, not 'banana'"},
        {{"--wall", "1"}, "--wall takes 0, 2 or 3, not '1'"},
        {{"--wall", "4"}, "--wall takes 0, 2 or 3, not '4'"},
        {{"--wall", "3x"}, "--wall takes 0, 2 or 3, not '3x'"},
        {{"--wall", " 3"}, "--wall takes 0, 2 or 3, not ' 3'"},
        {{"--wall"}, "unknown option or missing value: --wall"},
        {{"--late-ms", "-5"}, "--late-ms takes milliseconds, not '-5'"},
        {{"--late-ms", ""}, "--late-ms takes milliseconds, not ''"},
        {{"--late-ms", "1e3"}, "--late-ms takes milliseconds, not '1e3'"},
        {{"--late-ms", "99999999999999999999"}, "--late-ms takes milliseconds, not '99999999999999999999'"},
        {{"--stream", "banana"}, kStreamForm + "'banana'"},
        {{"--stream", "9:/etc/hostname"}, kStreamForm + "'9:/etc/hostname'"},
        {{"--stream", "x:/etc/hostname"}, kStreamForm + "'x:/etc/hostname'"},
        {{"--stream", "3:"}, kStreamForm + "'3:'"},
        {{"--stream", "1:/nonexistent"}, "--stream: cannot read /nonexistent: No such file or directory"},
        {{"--stream", "1:{root}/empty"}, "--stream: {root}/empty is empty"},
        {{"--ring-bytes", "4096", "--stream", "3:{root}/big.jpg"},
         "--stream 3:{root}/big.jpg has a record of 15360 bytes, more than --ring-bytes 4096"},
        {{"--ring-bytes", "0"}, "--ring-bytes takes bytes, 1 to 4294967295, not '0'"},
        {{"--ring-bytes", "4294967296"}, "--ring-bytes takes bytes, 1 to 4294967295, not '4294967296'"},
        {{"--ring-bytes", "65536"}, kNoStreams},
        {{"--fps", "0"}, "--fps takes records a second, 1 to 1000, not '0'"},
        {{"--fps", "1001"}, "--fps takes records a second, 1 to 1000, not '1001'"},
        {{"--fps", "25"}, kNoStreams},
        {{"--raw-video", "banana"}, kRawForm + "'banana'"},
        {{"--raw-video", "640x360"}, kRawForm + "'640x360'"},
        {{"--raw-video", "640x360:/nonexistent"}, "--raw-video: cannot read /nonexistent: No such file or directory"},
        {{"--raw-video", "0x360:/etc/hostname"}, kRawForm + "'0x360:/etc/hostname'"},
        {{"--raw-video", "641x360:/etc/hostname"}, kRawForm + "'641x360:/etc/hostname'"},
        // Not a whole number of frames.
        {{"--raw-video", "640x360:/etc/hostname"}, kRawForm + "'640x360:/etc/hostname'"},
        {{"--raw-video", "64x32:{root}/video.nv12", "--qr", "x"},
         "--raw-video brings its own frames; --frame-size and --qr draw them"},
        {{"--frame-size", "63x32"}, "--frame-size takes WxH, even sides up to 16384, not '63x32'"},
        {{"--frame-size", "16386x2"}, "--frame-size takes WxH, even sides up to 16384, not '16386x2'"},
        {{"--frame-size", "64"}, "--frame-size takes WxH, even sides up to 16384, not '64'"},
        {{"--qr", std::string(400, 'q')}, "--qr: the codes do not fit a frame of 64x32 (--frame-size)"},
        {{"--tone", "0"}, "--tone takes hertz, 1 to 8000, not '0'"},
        {{"--tone", "8001"}, "--tone takes hertz, 1 to 8000, not '8001'"},
        {{"--fault", "refuse"}, "--fault takes KIND:CODE[:TYPE], not 'refuse'"},
        {{"--fault", "drop:ENC_GETSTREAM"}, "--fault: the kind is refuse or twice, not 'drop'"},
        {{"--fault", "refuse:ENC_GETSTREEM"}, "--fault: no request code 'ENC_GETSTREEM' (--list-codes names them)"},
        {{"--fault", "refuse:0x5000g"}, "--fault: no request code '0x5000g' (--list-codes names them)"},
        {{"--fault", "refuse:ENC_RELEASESTREAM"}, "--fault: ENC_RELEASESTREAM has no reply to spoil"},
        {{"--fault", "refuse:0x50001:7"}, "--fault: the channel type is 0 to 6, not '7'"},
        {{"--encoder", "mosaic"}, "--encoder sets the --pipeline's encoder; no --pipeline is given"},
        {{"--pipeline", "--encoder", "fancy"}, "--encoder takes mosaic, pattern or zero, not 'fancy'"},
        {{"--journal-max", "0"}, "--journal-max takes bytes, not '0'"},
        {{"--journal-max", "lots"}, "--journal-max takes bytes, not 'lots'"},
        {{"--colour", "red"}, "unknown option or missing value: --colour"},
        {{"leftover"}, "unexpected argument 'leftover'"},
};
// clang-format on

std::string with_root(std::string text, const std::string &root)
{
	// Each pass searches from the start again, so a root that itself contains "{root}" would keep
	// the loop going. The 6 is the length of that word.
	for (size_t at; (at = text.find("{root}")) != std::string::npos;)
		text.replace(at, 6, root);
	return text;
}

// The words of CASE under ROOT, after "--root ROOT".
std::vector<std::string> case_args(const RefusedLine &c, const std::string &root)
{
	// The root comes first, so a row's own words begin at index 2; the traces below rely on that.
	std::vector<std::string> args{"--root", root};
	for (const auto &arg : c.args)
		args.push_back(with_root(arg, root));
	return args;
}

// The program's option reader on ARGS in a child of this test, where its getopt state and the
// root it sets stay: it exits 0 when the reader takes them and 1 when it refuses them. A child
// costs a fork, where a start of the program costs its whole load.
mediasim_test::Finished parse_in_child(std::vector<std::string> args)
{
	// getopt starts at argv[1], so the program's name has to fill argv[0]. The vector came by
	// value and is free to change.
	args.insert(args.begin(), "mediasim");
	return finish_program(mediasim_test::start_child([&] {
		// The pointers lead into the strings of args, which must neither grow nor move until
		// parse_args is done; the list ends in a null pointer as in a real start.
		std::vector<char *> argv;
		for (auto &arg : args)
			argv.push_back(arg.data());
		argv.push_back(nullptr);
		mediasim::Arguments parsed;
		const bool taken = mediasim::parse_args(int(args.size()), argv.data(), parsed);
		// _exit does not flush the stdio buffers, so output still held there would be lost without
		// this.
		std::fflush(nullptr);
		_exit(taken ? 0 : 1);
	}));
}

// Each mistake is named on a line of its own and nothing else is said or served.
TEST(MediasimProgram, RefusesMalformedArgumentsWithTheirReason)
{
	zercam::test::TempRoot root;
	std::ofstream(root.path() + "/empty").flush();
	// Two marker bytes at each end and 15356 between make exactly 15360, the record size in the
	// row that allows 4096.
	std::ofstream(root.path() + "/big.jpg")
	        << "\xff\xd8" << std::string(15360 - 4, 'j') << "\xff\xd9";
	// One whole NV12 frame of 64x32: 2048 bytes of brightness and half as many of colour, 3072 in
	// all. With a file of another size the row with --qr could be refused for that instead.
	std::ofstream(root.path() + "/video.nv12") << std::string(64 * 32 * 3 / 2, 'v');
	for (const auto &c : kRefusedLines) {
		std::vector<std::string> args = case_args(c, root.path());
		// A row may be a single word, such as "--wall" without a value, so the fourth entry is
		// looked at only when there is one.
		SCOPED_TRACE(args[2] + " " + (args.size() > 3 ? args[3] : ""));
		auto finished = parse_in_child(args);
		EXPECT_EQ(finished.status, 1);
		EXPECT_EQ(finished.err, "mediasim: " + with_root(c.message, root.path()) + "\n");
		EXPECT_TRUE(finished.out.empty());
	}
	EXPECT_TRUE(sync_test::sysv_objects("msg").empty());
}

// The program answers any refusal of its reader alike: the reason, then the usage, status 2 and
// nothing served. Refusals of a value, of a file and of options that do not go together.
TEST(MediasimProgram, RefusesMalformedArgumentsWithItsUsage)
{
	zercam::test::TempRoot root;
	// Picked by position in the table: 0 is a bad value, 14 an unreadable file, 19 --ring-bytes
	// without a stream. A row put in before them shifts the choice.
	for (const auto &c : {kRefusedLines[0], kRefusedLines[14], kRefusedLines[19]}) {
		std::vector<std::string> args = case_args(c, root.path());
		SCOPED_TRACE(args[2] + " " + (args.size() > 3 ? args[3] : ""));
		auto finished = finish_program(start_program(args));
		// This status comes from the program itself; the child of parse_in_child answers 1 for the
		// same refusal.
		EXPECT_EQ(finished.status, 2);
		EXPECT_EQ(finished.err, "mediasim: " + with_root(c.message, root.path()) + "\n" +
		                                mediasim::kUsage);
		EXPECT_TRUE(finished.out.empty());
	}
	EXPECT_TRUE(sync_test::sysv_objects("msg").empty());
}

TEST(MediasimProgram, UsageListsEveryOption)
{
	auto finished = finish_program(start_program({"--help"}));
	EXPECT_EQ(finished.status, 0);
	// The blanks on both sides make the match a whole word: --journal is not found inside
	// --journal-max.
	for (const char *name : kOptionNames)
		EXPECT_NE(finished.out.find(std::string("  ") + name + " "), std::string::npos)
		        << name;
	EXPECT_TRUE(finished.err.empty());
}

TEST(MediasimProgram, WithoutARootTheHostsKeyFileIsNeverMade)
{
	// The key file's path lies in a directory of the test, so its absence can be checked without
	// touching the host.
	zercam::test::TempRoot elsewhere;
	std::string missing = elsewhere.path() + "/etc/init.d/rcS";
	const char *root = getenv("ZERCAM_ROOT");
	// Copied, because the pointer from getenv may no longer hold after the environment changes.
	std::string saved = root ? root : "";
	unsetenv("ZERCAM_ROOT");
	auto finished = finish_program(start_program({"--key-file", missing}));
	setenv("ZERCAM_ROOT", saved.c_str(), 1);
	EXPECT_EQ(finished.status, 1);
	EXPECT_NE(finished.err.find("no --root given"), std::string::npos) << finished.err;
	// The directory is still there, so the failing access below is not due to a vanished root.
	EXPECT_NE(access(elsewhere.path().c_str(), F_OK), -1);
	EXPECT_EQ(access(missing.c_str(), F_OK), -1);
}

// The run script starts the program once this line is out, so the queues must exist by then,
// however late the service creates them.
TEST(MediasimProgram, SaysReadyOnlyOnceItsQueuesExist)
{
	static const bool private_ipc = unshare(CLONE_NEWIPC) == 0;
	(void)private_ipc;
	zercam::test::TempRoot root;
	auto program = start_program({"--root", root.path(), "--late-ms", "200"});
	EXPECT_EQ(read_line(program.err), "mediasim: READY\n");
	// No waiting here: the queues are counted right after the line is read. With 200 ms of delay,
	// a line printed too early would find none.
	EXPECT_EQ(sync_test::sysv_objects("msg").size(), 2u);
	EXPECT_EQ(VOV_Sync_Client_Create(), 0);
	EXPECT_EQ(VOV_Sync_Client_Destory(), 0);
	kill(program.pid, SIGTERM);
	EXPECT_EQ(finish_program(program).status, 0);
}

TEST(MediasimProgram, ListsEveryCodeItKnowsByName)
{
	auto finished = finish_program(start_program({"--list-codes"}));
	EXPECT_EQ(finished.status, 0);
	EXPECT_TRUE(finished.err.empty());
	// rfind with start 0 can match only at the beginning, so this asks that the list opens with
	// these two lines.
	EXPECT_EQ(finished.out.rfind("0x00001 SYS_CREATECHN\n0x00002 SYS_DESTROYCHN\n", 0), 0u)
	        << finished.out;
}

// A second instance would take over the first's queues; one killed leaves nothing of its own
// behind, and the next takes over.
TEST(MediasimProgram, OneInstancePerRootAndNothingLeftByACrash)
{
	static const bool private_ipc = unshare(CLONE_NEWIPC) == 0;
	(void)private_ipc;
	zercam::test::TempRoot root;
	auto first = start_program({"--root", root.path()});
	ASSERT_TRUE(wait_for_idle_queues());
	// The ids are kept; equal ids later show that the second start neither removed nor remade the
	// queues.
	auto queues = sync_test::sysv_objects("msg");

	auto second = finish_program(start_program({"--root", root.path()}));
	EXPECT_EQ(second.status, 1);
	EXPECT_NE(second.err.find("another mediasim serves under this root"), std::string::npos);
	auto after = sync_test::sysv_objects("msg");
	ASSERT_EQ(after.size(), queues.size());
	for (size_t i = 0; i < after.size(); i++)
		EXPECT_EQ(after[i].id, queues[i].id);

	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	// Channel 4 brings a shared memory segment and a semaphore set, whose fate after the kill is
	// followed below.
	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(4, 4, nullptr, nullptr), 0);
	EXPECT_EQ(sync_test::sysv_objects("shm").size(), 1u);
	kill(first.pid, SIGKILL);
	finish_program(first);
	// The result is not looked at, as no service is left to answer. The segment has to go with its
	// last user.
	VOV_Sync_Client_Destory();
	EXPECT_TRUE(sync_test::sysv_objects("shm").empty());

	// The killed instance's queues and its channel's semaphore set stay until the next one
	// starts.
	EXPECT_EQ(sync_test::sysv_objects("sem").size(), 1u);
	auto third = start_program({"--root", root.path()});
	bool replaced = false;
	// Waiting for two idle queues would not do: the killed instance's are still there and could
	// pass at once. New ids are the sign that the third start has replaced them.
	for (int i = 0; i < 500 && !replaced; i++) {
		auto now = sync_test::sysv_objects("msg");
		replaced =
		        now.size() == 2 && now[0].id != queues[0].id && now[1].id != queues[0].id;
		std::this_thread::sleep_for(10ms);
	}
	ASSERT_TRUE(replaced);
	EXPECT_TRUE(sync_test::sysv_objects("sem").empty());
	kill(third.pid, SIGTERM);
	EXPECT_EQ(finish_program(third).status, 0);
	EXPECT_TRUE(sync_test::sysv_objects("msg").empty());
}

TEST(MediasimProgram, JournalStreamsToAFileOfBoundedSize)
{
	static const bool private_ipc = unshare(CLONE_NEWIPC) == 0;
	(void)private_ipc;
	zercam::test::TempRoot root;
	std::string journal = root.path() + "/journal";
	auto program = start_program(
	        {"--root", root.path(), "--journal", journal, "--journal-max", "100"});
	ASSERT_TRUE(wait_for_idle_queues());
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	for (int round = 0; round < 3; round++) {
		ASSERT_EQ(VOV_Sync_Client_ChannelCreate(0, 0, nullptr, nullptr), 0);
		ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(0), 0);
	}
	ASSERT_EQ(VOV_Sync_Client_Destory(), 0);
	ASSERT_TRUE(wait_for_idle_queues());
	kill(program.pid, SIGTERM);
	auto finished = finish_program(program);
	EXPECT_EQ(finished.status, 0);
	// With a journal file nothing is printed at the end.
	EXPECT_TRUE(finished.out.empty());
	// Six lines of 37 bytes: two to a file of at most 100 bytes.
	const std::string create = "0x00000001 chn=0 code=0x00001 size=0\n";
	const std::string destroy = "0x00000002 chn=0 code=0x00002 size=0\n";
	std::ifstream last(journal), before(journal + ".1");
	std::string last_text((std::istreambuf_iterator<char>(last)), {});
	std::string before_text((std::istreambuf_iterator<char>(before)), {});
	// Two lines are 74 bytes and a third would make 111, so the file is changed after each pair:
	// the last round is in the journal and the one before it in the file ending in .1.
	EXPECT_EQ(last_text, create + destroy);
	EXPECT_EQ(before_text, create + destroy);
}

// Frames larger than the default segment holds three of: the frame channel's memory is made to
// hold every slot.
TEST(MediasimProgram, ServesARawVideoInOrderAndAgainFromItsStart)
{
	static const bool private_ipc = unshare(CLONE_NEWIPC) == 0;
	(void)private_ipc;
	zercam::test::TempRoot root;
	constexpr int kWidth = 1280, kHeight = 720, kFrames = 2;
	// 1280 * 720 * 3 / 2 = 1382400 bytes, more than a megabyte for each slot.
	constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 3 / 2;
	const std::string video = root.path() + "/video.nv12";
	{
		// Each frame holds one repeated byte, 0x30 or 0x31, so the content tells which frame came.
		// The block closes the stream and so writes it out before the program opens the file.
		std::ofstream out(video, std::ios::binary);
		for (int n = 0; n < kFrames; n++)
			out << std::string(kFrameBytes, static_cast<char>(0x30 + n));
	}
	auto program = start_program(
	        {"--root", root.path(), "--raw-video",
	         std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":" + video});
	ASSERT_EQ(read_line(program.err), "mediasim: READY\n");
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(0, 0, nullptr, nullptr), 0);
	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(4, 4, nullptr, nullptr), 0);
	// Three held at once take every slot.
	FrameInfo held[3] = {};
	for (int seq = 1; seq <= 5; seq++) {
		// From the fourth round on, the record is the one used three rounds before: its frame goes
		// back first, for with three slots held none is free to serve the next. Round 4 returns
		// frame 1.
		FrameInfo &frame = held[(seq - 1) % 3];
		if (seq > 3) {
			ASSERT_EQ(VOV_Sync_Client_Proc(4, VOV_SYNC_MSG_FS_RELEASEFRAME, &frame,
			                               sizeof frame, 2000),
			          0);
		}
		ASSERT_EQ(VOV_Sync_Client_Proc(4, VOV_SYNC_MSG_FS_GETFRAME, &frame, sizeof frame,
		                               2000),
		          0);
		SCOPED_TRACE(seq);
		// The stamp counts on while the pictures repeat: 3 comes with the first frame's 0x30
		// again, as (3 - 1) % 2 is 0.
		EXPECT_EQ(frame.timeStamp, seq);
		EXPECT_EQ(frame.width, kWidth);
		EXPECT_EQ(frame.height, kHeight);
		ASSERT_EQ(frame.size, static_cast<int32_t>(kFrameBytes));
		// Copied while the frame is held; once released, its slot can be filled again.
		const std::string bytes(static_cast<const char *>(frame.virAddr), kFrameBytes);
		EXPECT_EQ(bytes,
		          std::string(kFrameBytes, static_cast<char>(0x30 + (seq - 1) % kFrames)));
	}
	// The loop ends holding frames 4, 5 and 3; all go back, so that the next request finds a free
	// slot.
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(VOV_Sync_Client_Proc(4, VOV_SYNC_MSG_FS_RELEASEFRAME, &held[(i + 3) % 3],
		                               sizeof(FrameInfo), 2000),
		          0);
	// A channel made again serves out of a fresh segment, from the first frame, though a
	// slot of the one before held the next frame already.
	for (int64_t seq : {6, 1}) {
		// 6 follows on from the loop and shows 0x31; then the channel is remade and the count
		// starts at 1 with 0x30.
		if (seq == 1) {
			ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(4), 0);
			ASSERT_EQ(VOV_Sync_Client_ChannelCreate(4, 4, nullptr, nullptr), 0);
		}
		FrameInfo frame{};
		ASSERT_EQ(VOV_Sync_Client_Proc(4, VOV_SYNC_MSG_FS_GETFRAME, &frame, sizeof frame,
		                               2000),
		          0);
		EXPECT_EQ(frame.timeStamp, seq);
		ASSERT_EQ(frame.size, static_cast<int32_t>(kFrameBytes));
		EXPECT_EQ(std::string(static_cast<const char *>(frame.virAddr), kFrameBytes),
		          std::string(kFrameBytes, static_cast<char>(0x30 + (seq - 1) % kFrames)));
		ASSERT_EQ(VOV_Sync_Client_Proc(4, VOV_SYNC_MSG_FS_RELEASEFRAME, &frame,
		                               sizeof frame, 2000),
		          0);
	}
	ASSERT_EQ(VOV_Sync_Client_Destory(), 0);
	kill(program.pid, SIGTERM);
	EXPECT_EQ(finish_program(program).status, 0);
}

TEST(MediasimProgram, RefusesUnknownFlags)
{
	TargetCommand command(MEDIASIM_PATH, {"--colour", "red"});
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		// Keeps the usage text out of the test's own output.
		int null = open("/dev/null", O_WRONLY);
		dup2(null, STDERR_FILENO);
		execv(command.path(), command.argv());
		_exit(127);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	// 2 is the program's refusal; a failed start would give 127.
	EXPECT_EQ(WEXITSTATUS(status), 2);
}

} // namespace

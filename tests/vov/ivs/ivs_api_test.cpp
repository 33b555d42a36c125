// The IVS module's public functions outside the frame flow: refusals with their texts, the checks
// of channel creation in order, repeated switches, and the channel thread's name.
#include <gmock/gmock.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "src/vov/core/module/system_modules.h"
#include "tests/vov/ivs/ivs_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using zercam::test::StubAlgorithm;
using zercam::test::wait_until;

// Each test judges a public call by its return value and by the exact log lines it leaves. mark()
// goes right before the call under test, so logged() holds that call's own output, written as a
// level digit, a space and the message. ElementsAre then fails on an extra line just as it does on
// a missing one.
class IvsApiTest : public zercam::test::IvsFixture {};

// One row of a refusal table. The message is kept without its level, which the loops put in front.
struct Refusal {
	const char *name;
	// Holding the call as a function delays it until the loop has set its mark. Run while the
	// table is being built, its log line would fall before the mark.
	std::function<int()> call;
	const char *message;
};

// Some rows break two rules at once to pin which check comes first: group 1 with channel 64
// reports the group, and a null parameter block with channel 64 reports the null. Channel 5 passes
// the number check but was never created, so it reaches the "not init" texts.
TEST_F(IvsApiTest, RefusalsLogTheirTextAtLevelSix)
{
	// The lambdas of both tables capture these locals by reference, so they must live until the
	// last loop ends.
	StubAlgorithm stub;
	int32_t block[4] = {};
	void *result = nullptr;
	// clang-format off
	const Refusal refusals[] = {
	        {"create 64", [&] { return VOV_IVS_CreateChn(64, stub.iface()); }, "ChnNum is error !\n"},
	        {"create -1", [&] { return VOV_IVS_CreateChn(-1, stub.iface()); }, "ChnNum is error !\n"},
	        {"destroy 64", [] { return VOV_IVS_DestroyChn(64); }, "ChnNum is error !\n"},
	        {"register 64", [] { return VOV_IVS_RegisterChn(0, 64); }, "ChnNum is error !\n"},
	        {"unregister -1", [] { return VOV_IVS_UnRegisterChn(-1); }, "ChnNum is error !\n"},
	        {"start 64", [] { return VOV_IVS_StartRecvPic(64); }, "ChnNum is error !\n"},
	        {"stop -1", [] { return VOV_IVS_StopRecvPic(-1); }, "ChnNum is error !\n"},
	        {"poll 64", [] { return VOV_IVS_PollingResult(64, 0); }, "ChnNum is error !\n"},
	        {"get result 64", [&] { return VOV_IVS_GetResult(64, &result); }, "ChnNum is error !\n"},
	        {"release 64", [] { return VOV_IVS_ReleaseResult(64, nullptr); }, "ChnNum is error !\n"},
	        {"get param 64", [&] { return VOV_IVS_GetParam(64, block); }, "ChnNum is error !\n"},
	        {"set param 64", [&] { return VOV_IVS_SetParam(64, block); }, "ChnNum is error !\n"},
	        {"register to group 1", [] { return VOV_IVS_RegisterChn(1, 64); }, "GrpNum is error !\n"},
	        {"create group 1", [] { return VOV_IVS_CreateGroup(1); }, "GrpNum is error !\n"},
	        {"destroy group -1", [] { return VOV_IVS_DestroyGroup(-1); }, "GrpNum is error !\n"},
	        {"register uncreated", [] { return VOV_IVS_RegisterChn(0, 5); }, "VOV_IVS_RegisterChn:not init VOV_IVS_CreateChn!\n"},
	        {"unregister uncreated", [] { return VOV_IVS_UnRegisterChn(5); }, "VOV_IVS_UnRegisterChn:not init VOV_IVS_CreateChn!\n"},
	        {"start uncreated", [] { return VOV_IVS_StartRecvPic(5); }, "VOV_IVS_StartRecvPic:not init VOV_IVS_CreateChn!\n"},
	        {"stop uncreated", [] { return VOV_IVS_StopRecvPic(5); }, "VOV_IVS_StopRecvPic:not init VOV_IVS_CreateChn!\n"},
	        {"poll uncreated", [] { return VOV_IVS_PollingResult(5, -1); }, "VOV_IVS_PollingResult:not init VOV_IVS_CreateChn!\n"},
	        {"get result uncreated", [&] { return VOV_IVS_GetResult(5, &result); }, "VOV_IVS_GetResult:not init VOV_IVS_CreateChn!\n"},
	        {"release uncreated", [] { return VOV_IVS_ReleaseResult(5, nullptr); }, "VOV_IVS_ReleaseResult:not init VOV_IVS_CreateChn!\n"},
	        {"get param uncreated", [&] { return VOV_IVS_GetParam(5, block); }, "VOV_IVS_GetParam:not init VOV_IVS_CreateChn!\n"},
	        {"set param uncreated", [&] { return VOV_IVS_SetParam(5, block); }, "VOV_IVS_SetParam:not init VOV_IVS_CreateChn!\n"},
	        {"get param null", [] { return VOV_IVS_GetParam(64, nullptr); }, "param is NULL!\n"},
	};
	// clang-format on
	for (const Refusal &refusal : refusals) {
		SCOPED_TRACE(refusal.name);
		mark();
		EXPECT_EQ(refusal.call(), -1);
		EXPECT_THAT(logged(), ElementsAre(std::string("6 ") + refusal.message));
	}

	// From here the module is stopped, so the same calls fail for another reason. Starting or
	// polling channel 0, which was never created, now reports the group error and not "not init",
	// so the module's state is checked before the channel's.
	ASSERT_EQ(vov::IVSExit(), 0);
	// clang-format off
	const Refusal stopped[] = {
	        {"create", [&] { return VOV_IVS_CreateChn(0, stub.iface()); }, "ivs_create_group error !\n"},
	        {"start", [] { return VOV_IVS_StartRecvPic(0); }, "ivs_create_group error !\n"},
	        {"poll", [] { return VOV_IVS_PollingResult(0, 0); }, "ivs_create_group error !\n"},
	        {"create group", [] { return VOV_IVS_CreateGroup(0); }, "IVS may not init\n"},
	        {"destroy group", [] { return VOV_IVS_DestroyGroup(0); }, "IVS may not init\n"},
	};
	// clang-format on
	for (const Refusal &refusal : stopped) {
		SCOPED_TRACE(std::string("module not started: ") + refusal.name);
		mark();
		EXPECT_EQ(refusal.call(), -1);
		EXPECT_THAT(logged(), ElementsAre(std::string("6 ") + refusal.message));
	}
}

// The first case has both a bad channel number and a null interface, and only the number is
// reported. The later steps reach the checks that need a valid record: a taken slot first, then a
// failing init.
TEST_F(IvsApiTest, ChannelCreationChecksInOrder)
{
	StubAlgorithm stub, spare;
	StubAlgorithm bare({.param = true, .process = false});
	// Copies of a valid record, so that each case spoils one thing and stub's own record stays
	// whole. They still share its param pointer.
	VOVIVSInterface mismatched = *stub.iface(), none = *stub.iface();
	mismatched.paramSize = 0;
	none.preProcessSync = nullptr;
	none.processAsync = nullptr;
	char text[160];
	// The expected text goes through the same %p formatting because the address differs from run
	// to run and the printed form of a null pointer depends on the C library.
	std::snprintf(text, sizeof text,
	              "6 VOVIVSInterface is error, param(%p) not match paramSize(0)\n",
	              mismatched.param);
	// The string takes its own copy here, since the next snprintf overwrites the buffer.
	const std::string mismatch = text;
	std::snprintf(text, sizeof text,
	              "6 VOVIVSInterface is error, preProcessSync(%p) and processAsync(%p) must be "
	              "used at lest one\n",
	              nullptr, nullptr);
	const std::string neither = text;
	const struct {
		int chn;
		VOVIVSInterface *iface;
		std::string message;
	} cases[] = {
	        {64, nullptr, "6 ChnNum is error !\n"},
	        {0, nullptr, "6 VOVIVSInterface is error, handler is null!\n"},
	        {0, &mismatched, mismatch},
	        {0, &none, neither},
	};
	// Three of these refused calls name slot 0, so the successful creation after the loop also
	// shows that a refusal leaves the slot free.
	for (const auto &c : cases) {
		mark();
		EXPECT_EQ(VOV_IVS_CreateChn(c.chn, c.iface), -1);
		EXPECT_THAT(logged(), ElementsAre(c.message));
	}
	// A channel without processAsync is allowed; a taken slot is refused.
	ASSERT_EQ(VOV_IVS_CreateChn(0, bare.iface()), 0);
	mark();
	EXPECT_EQ(VOV_IVS_CreateChn(0, spare.iface()), -1);
	EXPECT_THAT(logged(), ElementsAre("6 VOV_IVS_CreateChn(0) has been used !\n"));

	// This record is well formed, so creation gets as far as calling init, whose -1 makes the
	// whole creation fail.
	StubAlgorithm failing({.init_result = -1});
	mark();
	EXPECT_EQ(VOV_IVS_CreateChn(1, failing.iface()), -1);
	EXPECT_THAT(logged(), ElementsAre("6 ivs->chn[1].handler->init failed\n"));
	EXPECT_EQ(VOV_IVS_CreateChn(1, spare.iface()), 0) << "a failed creation frees the slot";
	EXPECT_EQ(VOV_IVS_DestroyChn(1), 0);
	// The single exit belongs to channel 1. The refused attempt to put spare on slot 0 must not
	// have called exit on it.
	EXPECT_EQ(spare.exits(), 1);
	EXPECT_EQ(VOV_IVS_DestroyChn(0), 0);
}

// The rows walk one channel through its life, from group creation to group destruction, and each
// is called twice. The first call sets up the state the next row needs, so the rows cannot be
// reordered.
TEST_F(IvsApiTest, RepeatedSwitchesAreNoticesAndSucceed)
{
	StubAlgorithm stub;
	// Creating the channel stays outside the table because repeating it is an error, not a notice.
	ASSERT_EQ(VOV_IVS_CreateChn(0, stub.iface()), 0);
	// clang-format off
	const struct {
		std::function<int()> call;
		const char *notice; // on the second call
	} switches[] = {
	        {[] { return VOV_IVS_CreateGroup(0); }, "VOV_IVS_CreateGroup(0) had been used !\n"},
	        {[] { return VOV_IVS_RegisterChn(0, 0); }, "VOV_IVS_RegisterChn(0,0) has been used !\n"},
	        {[] { return VOV_IVS_StartRecvPic(0); }, "VOV_IVS_StartRecvPic(0) has been used !\n"},
	        {[] { return VOV_IVS_StopRecvPic(0); }, "VOV_IVS_StopRecvPic(0) has been not used !\n"},
	        {[] { return VOV_IVS_UnRegisterChn(0); }, "VOV_IVS_UnRegisterChn(0) has been not used !\n"},
	        {[] { return VOV_IVS_DestroyChn(0); }, "VOV_IVS_DestroyChn(0) has been not used !\n"},
	        {[] { return VOV_IVS_DestroyGroup(0); }, "VOV_IVS_CreateGroup(0) had been not used !\n"},
	};
	// clang-format on
	for (const auto &s : switches) {
		SCOPED_TRACE(s.notice);
		EXPECT_EQ(s.call(), 0);
		// Marking between the two calls leaves the first call's log unchecked and ties the notice
		// to the repeat alone.
		mark();
		EXPECT_EQ(s.call(), 0);
		EXPECT_THAT(logged(), ElementsAre(std::string("2 ") + s.notice));
	}
	// Destroying is the exception among the channel calls: on a slot never created it succeeds
	// with a level 2 notice, where starting or polling returns -1.
	mark();
	EXPECT_EQ(VOV_IVS_DestroyChn(9), 0) << "a slot never created";
	EXPECT_THAT(logged(), ElementsAre("2 VOV_IVS_DestroyChn(9) has been not used !\n"));
}

// Reads the name of each thread of this process from /proc. If the directory cannot be opened the
// list is empty, which a caller sees as a count of 0.
std::vector<std::string> thread_names()
{
	std::vector<std::string> names;
	DIR *tasks = opendir("/proc/self/task");
	if (!tasks)
		return names;
	while (dirent *entry = readdir(tasks)) {
		std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
		std::string name;
		// A thread can exit after readdir has listed it. Its name then cannot be read and the
		// entry is left out. getline also drops the newline that ends the name, so callers can
		// compare whole strings.
		if (std::getline(comm, name))
			names.push_back(name);
	}
	closedir(tasks);
	return names;
}

// Linux keeps 16 bytes for a thread name, the last one a zero. "IVS(7)-" takes 7 bytes and
// "ivs_proc" 8, which fills the 15 that remain. The comparison is for equality, so a name cut
// elsewhere would not count.
TEST_F(IvsApiTest, TheChannelThreadsNameIsCutToFifteenBytes)
{
	StubAlgorithm stub;
	ASSERT_EQ(VOV_IVS_CreateChn(7, stub.iface()), 0);
	// The thread names itself once it runs.
	wait_until([] {
		return std::ranges::count(thread_names(), std::string("IVS(7)-ivs_proc")) == 1;
	});
	EXPECT_EQ(VOV_IVS_DestroyChn(7), 0);
	// A joined thread stays listed while it finishes exiting (long under an emulator); a thread
	// left running never goes.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	// The loop ends when the name is gone or the deadline passes. The fresh count after it turns a
	// timeout into a test failure instead of a hang.
	while (std::ranges::count(thread_names(), std::string("IVS(7)-ivs_proc")) != 0 &&
	       std::chrono::steady_clock::now() < deadline)
		std::this_thread::yield();
	EXPECT_EQ(std::ranges::count(thread_names(), std::string("IVS(7)-ivs_proc")), 0);
}

// Two copies of the parameters are told apart here. Setting writes the interface's block, while
// getting asks the algorithm through its getParam callback, so a 9 just set is not yet what comes
// back.
TEST_F(IvsApiTest, GetAndSetParam)
{
	StubAlgorithm stub, blockless({.param = false});
	ASSERT_EQ(VOV_IVS_CreateChn(0, stub.iface()), 0);
	ASSERT_EQ(VOV_IVS_CreateChn(1, blockless.iface()), 0);
	mark();
	EXPECT_EQ(VOV_IVS_SetParam(0, nullptr), -1);
	EXPECT_THAT(logged(), ElementsAre("6 param is NULL!\n"));
	int32_t block[4] = {9, 8, 7, 6};
	EXPECT_EQ(VOV_IVS_SetParam(0, block), 0);
	EXPECT_EQ(stub.block[0], 9) << "copied into the interface's block";
	EXPECT_EQ(VOV_IVS_SetParam(1, block), 0) << "nothing to copy into";
	// Filled with -1 so that the 0 expected below can only have been written by the call.
	int32_t got[4] = {-1, -1, -1, -1};
	EXPECT_EQ(VOV_IVS_GetParam(0, got), 0);
	EXPECT_EQ(got[0], 0) << "the algorithm has not been given the block yet";
	VOVIVSInterface *iface = stub.iface();
	// The channel is already running on this record, so clearing the callback takes effect at
	// once: the next get returns -1, and unlike the other refusals it logs nothing.
	iface->getParam = nullptr;
	mark();
	EXPECT_EQ(VOV_IVS_GetParam(0, got), -1);
	EXPECT_THAT(logged(), IsEmpty());
	EXPECT_EQ(VOV_IVS_DestroyChn(0), 0);
	EXPECT_EQ(VOV_IVS_DestroyChn(1), 0);
}

} // namespace

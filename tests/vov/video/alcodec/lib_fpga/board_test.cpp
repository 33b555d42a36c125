// The board over the simulated encoder: request numbers, the device pool, interrupt dispatch and
// its printed lines, and destruction while the interrupt thread is busy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/zvpu_requests.h"
#include "src/vov/video/alcodec/lib_fpga/device_pool.h"
#include "tests/support/capture.h"
#include "tests/support/mips_ioctl.h"
#include "tests/support/task_list.h"
#include "tests/vov/video/alcodec/support/zvpu_fixture.h"

namespace {

using zercam::test::written_to_stderr_by;

using alcodec_test::HandlerCalls;
using alcodec_test::kZvpuPath;
using alcodec_test::ZvpuTest;
using plat::sim::DeviceFaults;
using zercam::test::mips_request;

using BoardTest = ZvpuTest;

// Runs boards made by AL_Board_Create against a simulated encoder whose interrupts are injected by
// hand, and compares what the handlers counted, what went to stderr and what the device logged. A
// typical test registers handlers through the board's vtable, queues numbers on the device, waits
// for an event that proves how far the interrupt thread has come, and then destroys the board.
// Output is checked after the destroy, once the thread can print no more. A board kept because its
// device is in use outlives its destroy, so such tests clear the in-use state and destroy it again
// before they end.
TEST(ZvpuRequests, EncodeAsOnTheCamera)
{
	struct Row {
		unsigned long request;
		uint32_t target_size;
		uint32_t camera;
	};
	// The argument size is part of a Linux request number, from bit 16 up, so the table gives the
	// camera's size instead of relying on the host's: size 8 yields 0xC008710A and size 4 yields
	// 0xC004710C. A request without an argument carries direction 1 on MIPS, which makes the
	// leading 0x2000.
	for (const Row &row : std::vector<Row>{
	             {plat::zvpu::kWriteRegister, 8, 0xC008710A},
	             {plat::zvpu::kReadRegister, 8, 0xC008710B},
	             {plat::zvpu::kWaitInterrupt, 4, 0xC004710C},
	             {plat::zvpu::kReleaseWaiter, 0, 0x20007101},
	     })
		EXPECT_EQ(mips_request(row.request, row.target_size), row.camera)
		        << std::hex << row.camera;
}

// Two opens of one path need two closes. The descriptor stays open after the first and is gone
// after the second, so a third close finds no entry and returns -1, as does a close of -1.
TEST_F(BoardTest, PoolSharesOneDescriptorPerPath)
{
	int first = DevicePool_Open(kZvpuPath);
	ASSERT_GE(first, 0);
	EXPECT_EQ(DevicePool_Open(kZvpuPath), first);
	EXPECT_EQ(DevicePool_Close(first), 0);
	EXPECT_TRUE(plat::is_simulated(first)) << "closed while a user remains";
	EXPECT_EQ(DevicePool_Close(first), 0);
	EXPECT_FALSE(plat::is_simulated(first));
	EXPECT_EQ(DevicePool_Close(first), -1);
	EXPECT_EQ(DevicePool_Close(-1), -1);
}

TEST_F(BoardTest, PoolHoldsThirtyTwoPaths)
{
	std::vector<std::string> paths;
	// The bound is inclusive on purpose: it registers one path more than the pool has entries, and
	// that last path is the one to be refused.
	for (int i = 0; i <= AL_DEVICE_POOL_SIZE; i++) {
		paths.push_back("/dev/zvpu-pool" + std::to_string(i));
		plat::register_device(
		        paths.back(),
		        std::make_shared<plat::sim::EncoderDevice>(plat::sim::ZvpuConfig{
		                .timing = plat::sim::ZvpuConfig::Timing::manual}));
	}
	std::vector<int> fds;
	for (int i = 0; i < AL_DEVICE_POOL_SIZE; i++) {
		fds.push_back(DevicePool_Open(paths[i].c_str()));
		ASSERT_GE(fds.back(), 0) << paths[i];
	}
	EXPECT_EQ(DevicePool_Open(paths.back().c_str()), -1);
	EXPECT_EQ(DevicePool_Open(paths.front().c_str()), fds.front())
	        << "an open path still shares";
	// Undoes the extra open of the first path just above. Without it the loop below would leave
	// that entry with one user and its descriptor open.
	EXPECT_EQ(DevicePool_Close(fds.front()), 0);
	for (int fd : fds)
		EXPECT_EQ(DevicePool_Close(fd), 0);
	int last = DevicePool_Open(paths.back().c_str());
	EXPECT_GE(last, 0) << "a freed entry takes a new path";
	EXPECT_EQ(DevicePool_Close(last), 0);
	for (const auto &path : paths)
		plat::unregister_device(path);
}

// Three ways to get no board: a device that refuses the open, a path nobody registered, and a null
// path. Each must give null and not a half-built board.
TEST_F(BoardTest, OpenFailureGivesNoBoard)
{
	device().faults().fail_open(ENODEV);
	EXPECT_EQ(AL_Board_Create(kZvpuPath), nullptr);
	EXPECT_EQ(AL_Board_Create("/dev/zvpu-absent"), nullptr);
	EXPECT_EQ(AL_Board_Create(nullptr), nullptr);
}

// One run of the interrupt thread: handlers for 0 and a silenced 2, none for 4; 25 ends the
// thread, so the 0 behind it is never collected.
TEST_F(BoardTest, DispatchesEachNumberToItsHandler)
{
	// Declared outside the captured block because the counts are read after the board is gone.
	HandlerCalls calls;
	std::string printed = written_to_stderr_by([&] {
		TIpCtrl *board = AL_Board_Create(kZvpuPath);
		ASSERT_NE(board, nullptr);
		board->vtable->pfnRegisterCallBack(board, HandlerCalls::handler, calls.user(0), 0);
		board->vtable->pfnRegisterCallBack(board, HandlerCalls::handler, calls.user(2), 2);
		// Registering null replaces the handler but still counts as a registration: number 2 is
		// then taken silently, whereas 4, which was never registered, prints a line.
		board->vtable->pfnRegisterCallBack(board, nullptr, nullptr, 2);
		board->vtable->pfnRegisterCallBack(board, HandlerCalls::handler, calls.user(20),
		                                   20);
		// Traced: 0 calls its handler, 2 is dropped, 4 prints the first line, 0 calls its handler
		// again, and 20 prints the second line and stops the thread even though a handler was
		// registered for it. The 25 and the final 0 stay queued.
		for (int number : {0, 2, 4, 0, 20, 25, 0})
			device().inject_interrupt(number);
		// Destroying earlier could stop the thread before it had collected the whole sequence, and
		// the counts and printed lines would then depend on timing. A failed ASSERT here leaves
		// only the lambda, so the checks after it still run.
		ASSERT_TRUE(device().wait_for_event("deliver 20"));
		AL_Board_Destroy(board);
	});
	EXPECT_EQ(printed,
	          "Interrupt 4 doesn't have an handler, signaling it was caught and returning\n"
	          "Got 20, No interrupt to handle\n");
	EXPECT_EQ(calls.count(0), 2);
	EXPECT_EQ(calls.count(2), 0);
	EXPECT_EQ(calls.count(20), 0);
	EXPECT_EQ(logged("deliver 0"), 2u);
	EXPECT_EQ(logged("deliver 25"), 0u);
}

TEST_F(BoardTest, NumberAboveTheTableEndsTheThread)
{
	std::string printed = written_to_stderr_by([&] {
		TIpCtrl *board = AL_Board_Create(kZvpuPath);
		ASSERT_NE(board, nullptr);
		device().inject_interrupt(25);
		// Queued behind 25 to show that the thread has stopped: had it gone on waiting, a delivery
		// of -1 would be logged.
		device().inject_interrupt(-1);
		ASSERT_TRUE(device().wait_for_event("deliver 25"));
		AL_Board_Destroy(board);
	});
	EXPECT_EQ(printed, "Got 25, No interrupt to handle\n");
	EXPECT_EQ(logged("deliver -1"), 0u);
}

TEST_F(BoardTest, StrayInterruptedWaitIsRetried)
{
	HandlerCalls calls;
	// Set before the board exists, because its thread may start waiting as soon as it is created.
	// Waits have faults of their own, so a register request cannot use this one up.
	device().wait_faults().fail_nth(DeviceFaults::Call::request, 1, EINTR);
	std::string printed = written_to_stderr_by([&] {
		TIpCtrl *board = AL_Board_Create(kZvpuPath);
		ASSERT_NE(board, nullptr);
		board->vtable->pfnRegisterCallBack(board, HandlerCalls::handler, calls.user(0), 0);
		device().inject_interrupt(0);
		EXPECT_TRUE(calls.wait_count(0, 1));
		AL_Board_Destroy(board);
	});
	EXPECT_EQ(printed, "");
}

// Unlike EINTR, EIO is final: the thread prints the error and leaves its loop with the 0 still
// queued. The destroy must then cope with a thread that has already ended.
TEST_F(BoardTest, FailedWaitEndsTheThread)
{
	device().wait_faults().fail_nth(DeviceFaults::Call::request, 1, EIO);
	std::string printed = written_to_stderr_by([&] {
		TIpCtrl *board = AL_Board_Create(kZvpuPath);
		ASSERT_NE(board, nullptr);
		device().inject_interrupt(0);
		AL_Board_Destroy(board);
	});
	EXPECT_EQ(printed, "IOCTL0 failed with : Input/output error\n");
	EXPECT_EQ(logged("deliver 0"), 0u);
}

TEST_F(BoardTest, FailedRegisterRequestPrintsAndReadsZero)
{
	TIpCtrl *board = AL_Board_Create(kZvpuPath);
	ASSERT_NE(board, nullptr);
	board->vtable->pfnWriteRegister(board, 0x8014, 5);
	// The count starts when the fault is set, so 1 means the next request. It is set again before
	// the write because the read has used it up.
	device().faults().fail_nth(DeviceFaults::Call::request, 1, EIO);
	std::string printed = written_to_stderr_by([&] {
		EXPECT_EQ(board->vtable->pfnReadRegister(board, 0x8014), 0u);
		device().faults().fail_nth(DeviceFaults::Call::request, 1, EBUSY);
		board->vtable->pfnWriteRegister(board, 0x8014, 7);
	});
	EXPECT_EQ(printed, "IOCTL failed with : Input/output error\n"
	                   "IOCTL failed with : Device or resource busy\n");
	// Still 5: the failed write of 7 did not reach the register, and the earlier 0 was the answer
	// to a failed read, not the stored value.
	EXPECT_EQ(board->vtable->pfnReadRegister(board, 0x8014), 5u);
	AL_Board_Destroy(board);
}

TEST_F(BoardTest, BoardInUseIsKeptAndHandedOutAgain)
{
	HandlerCalls calls;
	device().set_in_use(1);
	TIpCtrl *board = AL_Board_Create(kZvpuPath);
	ASSERT_NE(board, nullptr);
	AL_Board_Destroy(board);
	// No release means the interrupt thread was left running, which is why the next create can
	// hand out the same board and still dispatch.
	EXPECT_EQ(logged("release"), 0u);
	TIpCtrl *again = AL_Board_Create(kZvpuPath);
	EXPECT_EQ(again, board);
	again->vtable->pfnRegisterCallBack(again, HandlerCalls::handler, calls.user(0), 0);
	device().inject_interrupt(0);
	EXPECT_TRUE(calls.wait_count(0, 1)) << "the kept board's thread still dispatches";
	// Must come before the last destroy. With the device still in use the board would be kept once
	// more and passed on to whichever test creates the next one.
	device().set_in_use(0);
	AL_Board_Destroy(again);
	// Released at its last destroy only; the release repeats until the thread reaches its wait.
	EXPECT_GE(logged("release"), 1u);
}

// One board is kept at a time: a second one in use is destroyed, its interrupt thread released
// and joined, and the first stays kept and dispatching.
TEST_F(BoardTest, ASecondBoardInUseIsDestroyedNotKept)
{
	const std::string second_path = std::string(kZvpuPath) + "-second";
	auto second_device = std::make_shared<plat::sim::EncoderDevice>(
	        plat::sim::ZvpuConfig{.timing = plat::sim::ZvpuConfig::Timing::manual});
	plat::register_device(second_path, second_device);
	device().set_in_use(1);
	second_device->set_in_use(1);
	TIpCtrl *first = AL_Board_Create(kZvpuPath);
	ASSERT_NE(first, nullptr);
	AL_Board_Destroy(first);

	// Taken after the first board was kept, so its living thread belongs to the baseline and only
	// a thread left by the second board would show up as extra.
	const std::set<std::string> before = zercam::test::thread_ids();
	TIpCtrl *second = AL_Board_Create(second_path.c_str());
	ASSERT_NE(second, nullptr);
	std::string printed = written_to_stderr_by([&] { AL_Board_Destroy(second); });
	EXPECT_EQ(printed,
	          "AL_Board_Destroy: a board is kept already, " + second_path + " is destroyed\n");
	// The release is repeated while the thread has not reached its wait.
	auto texts = second_device->log().texts();
	EXPECT_GE(std::count(texts.begin(), texts.end(), "release"), 1);
	EXPECT_THAT(zercam::test::threads_beyond(before), testing::IsEmpty());

	HandlerCalls calls;
	TIpCtrl *again = AL_Board_Create(kZvpuPath);
	EXPECT_EQ(again, first);
	again->vtable->pfnRegisterCallBack(again, HandlerCalls::handler, calls.user(0), 0);
	device().inject_interrupt(0);
	EXPECT_TRUE(calls.wait_count(0, 1)) << "the kept board's thread still dispatches";
	// Destroying the second board must not have released the first one's waiter on the other
	// device.
	EXPECT_EQ(logged("release"), 0u);
	device().set_in_use(0);
	AL_Board_Destroy(again);
	EXPECT_GE(logged("release"), 1u);
	EXPECT_THAT(second_device->violations(), testing::IsEmpty());
	plat::unregister_device(second_path);
}

// The destroy comes while the handler runs, or at any point of the thread's loop: it never hangs
// and never leaves the thread behind. A round waits mostly for its threads to be scheduled, so
// the thousand rounds run as four independent series, each on a device of its own.
TEST_F(BoardTest, DestroyDuringHandlerNeverHangs)
{
	// A handler that announces its start and then yields 200 times, so that the destroy has a good
	// chance of arriving while it is still running.
	struct Slow {
		std::atomic<bool> entered{false};
		static void handler(void *user)
		{
			auto *slow = static_cast<Slow *>(user);
			slow->entered = true;
			slow->entered.notify_all();
			for (int i = 0; i < 200; i++)
				std::this_thread::yield();
		}
	};
	constexpr int kSeries = 4;
	// 1000 / 4 gives 250 rounds in each series.
	constexpr int kRoundsEach = 1000 / kSeries;
	const auto run_series = [](const std::string &path, plat::sim::EncoderDevice &device) {
		for (int round = 0; round < kRoundsEach; round++) {
			// Lives for one round only. The destroy has to end the thread before returning, or a
			// late handler would write to an object that is gone.
			Slow slow;
			TIpCtrl *board = AL_Board_Create(path.c_str());
			if (!board) {
				ADD_FAILURE() << path << ": no board in round " << round;
				return;
			}
			board->vtable->pfnRegisterCallBack(board, Slow::handler, &slow, 0);
			device.inject_interrupt(0);
			// Even rounds destroy with the handler known to have started. Odd rounds destroy at
			// once, wherever the thread happens to be.
			if (round % 2 == 0)
				slow.entered.wait(false);
			AL_Board_Destroy(board);
		}
	};
	std::vector<std::string> paths;
	std::vector<std::shared_ptr<plat::sim::EncoderDevice>> devices;
	std::vector<std::thread> series;
	for (int i = 0; i < kSeries; i++) {
		paths.push_back(std::string(kZvpuPath) + "-series" + std::to_string(i));
		devices.push_back(std::make_shared<plat::sim::EncoderDevice>(
		        plat::sim::ZvpuConfig{.timing = plat::sim::ZvpuConfig::Timing::manual}));
		plat::register_device(paths.back(), devices.back());
	}
	// std::thread copies its arguments, so the device goes through std::ref. The devices vector
	// keeps it alive until after the join.
	for (int i = 0; i < kSeries; i++)
		series.emplace_back(run_series, paths[i], std::ref(*devices[i]));
	for (auto &thread : series)
		thread.join();
	for (int i = 0; i < kSeries; i++) {
		auto texts = devices[i]->log().texts();
		// At least one release for each of the 250 destroys. More are allowed, since a release is
		// repeated until the thread reaches its wait.
		EXPECT_GE(std::count(texts.begin(), texts.end(), "release"), kRoundsEach)
		        << paths[i];
		EXPECT_THAT(devices[i]->violations(), testing::IsEmpty()) << paths[i];
		plat::unregister_device(paths[i]);
	}
}

} // namespace

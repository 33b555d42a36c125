/*
 * Runs each case between a SetUp that isolates it and a TearDown that takes things down in a fixed
 * order. SetUp enters a private IPC namespace, makes the root, notes where the kernel log stands
 * and starts the guard thread. The guard sleeps for case_limit_; if the case is still running
 * then, it records a failure and calls the stops gathered by on_hang. hang_mutex_ covers that list
 * and the swap of service_ in start_service, which the guard shares with the case's thread.
 */
#include "tests/sync/sync_fixture.h"

#include <fstream>
#include <sched.h>
#include <sstream>
#include <thread>

#include "tests/support/kernel_log.h"
#include "tests/support/task_watch.h"
#include "vov_sync.h"

namespace sync_test {

namespace {

// System V keys are global: each test process gets its own IPC namespace, so no object of another
// test (or of anything else on the machine) is seen, and none outlives the process.
void enter_private_ipc_namespace()
{
	// Static, so that unshare runs once per process. It moves the calling thread, and threads
	// created afterwards inherit the namespace.
	static const bool entered = unshare(CLONE_NEWIPC) == 0;
	(void)entered;
}

} // namespace

void wait_for_watch_looks(int looks)
{
	pid_t watch = 0;
	while ((watch = zercam::test::thread_named("sync-watch")) == 0)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	const long before = zercam::test::voluntary_switches(watch);
	while (zercam::test::voluntary_switches(watch) < before + looks)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<SysvObject> sysv_objects(const std::string &kind)
{
	std::ifstream in("/proc/sysvipc/" + kind);
	std::string line;
	std::getline(in, line);
	std::vector<SysvObject> objects;
	while (std::getline(in, line)) {
		std::istringstream fields(line);
		SysvObject object{};
		long perms = 0, first = 0, second = 0, third = 0, fourth = 0, fifth = 0;
		// For msg the columns after perms are cbytes and qnum, so second is the number of messages
		// waiting.
		fields >> object.key >> object.id >> perms >> first >> second >> third >> fourth >>
		        fifth;
		if (kind == "msg")
			object.count = second;
		else if (kind == "shm")
			object.count = fifth;
		objects.push_back(object);
	}
	return objects;
}

void SyncTest::SetUp()
{
	enter_private_ipc_namespace();
	root_ = std::make_unique<zercam::test::TempRoot>();
	first_log_record_ = zercam::test::kernel_log()->records().size();
	// Runs under hang_mutex_, which start_service also holds to replace the service.
	on_hang([this] {
		if (service_)
			service_->stop();
	});
	hang_guard_.start("sync-hang-guard", [this](plat::StoppableThread &self) {
		if (self.sleep_for(case_limit_))
			ADD_FAILURE() << "still running after " << case_limit_.count()
			              << " s: mediasim stopped to end the case";
		else
			return;
		std::lock_guard lock(hang_mutex_);
		// std::mutex is not recursive, so a stop must not call on_hang or start_service.
		for (auto &stop : hang_stops_)
			stop();
	});
}

void SyncTest::TearDown()
{
	// Stopped before service_ is reset, because that reset does not take hang_mutex_.
	hang_guard_.stop();
	VOV_Sync_Client_Destory();
	service_.reset();
	root_.reset();
}

std::vector<std::string> SyncTest::logged() const
{
	return zercam::test::log_messages(first_log_record_);
}

bool SyncTest::logged_line(const std::string &text) const
{
	for (const auto &message : logged())
		if (message == text)
			return true;
	return false;
}

mediasim::Service &SyncTest::start_service(mediasim::Config config)
{
	auto service = std::make_unique<mediasim::Service>(config);
	mediasim::Service &started = *service;
	{
		// The lock covers only the swap. start() runs outside it, so the guard can still stop a
		// service that hangs while starting.
		std::lock_guard lock(hang_mutex_);
		service_ = std::move(service);
	}
	EXPECT_TRUE(started.start());
	EXPECT_TRUE(started.wait_serving(std::chrono::seconds(5)));
	return started;
}

void SyncTest::on_hang(std::function<void()> stop)
{
	std::lock_guard lock(hang_mutex_);
	hang_stops_.push_back(std::move(stop));
}

void SyncTest::create_client_and_channel(int chnType)
{
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(chnType, chnType, nullptr, nullptr), 0);
}

} // namespace sync_test

// What the media-service client's tests share: a private IPC namespace, a private root with the
// key file, the kernel log read back, the System V tables of /proc/sysvipc, and a client that is
// destroyed after every case.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/stoppable_thread.h"
#include "tests/support/temp_root.h"
#include "tools/mediasim/service.h"

namespace sync_test {

// One row of /proc/sysvipc/{msg,sem,shm}.
struct SysvObject {
	long key;
	int id;
	// Messages waiting (msg), attachments (shm); 0 for sem.
	long count;
};

// The objects of one kind ("msg", "sem" or "shm") this process can see.
std::vector<SysvObject> sysv_objects(const std::string &kind);

// Returns once the client's watch has looked at the service at least LOOKS more times: each look
// follows a sleep of its own, which the kernel counts. The watch names itself once it runs, which
// under load may be well after the client's creation returned.
void wait_for_watch_looks(int looks);

// A case running longer than this is taken for hung.
inline constexpr auto kCaseLimit = std::chrono::seconds(30);

class SyncTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	// Log messages written since the case began.
	std::vector<std::string> logged() const;
	// True when a message since the case began equals TEXT.
	bool logged_line(const std::string &text) const;

	// Starts mediasim with CONFIG and waits until its queues exist.
	mediasim::Service &start_service(mediasim::Config config = {});
	// STOP runs when a case hangs: it makes mediasim go away, so that every request blocked
	// on it returns and the case fails in seconds, not at CTest's time-out.
	void on_hang(std::function<void()> stop);
	// Creates the client and channel CHNTYPE through the same index.
	void create_client_and_channel(int chnType);

	std::unique_ptr<zercam::test::TempRoot> root_;
	std::unique_ptr<mediasim::Service> service_;
	size_t first_log_record_ = 0;
	// A case running longer than this is taken for hung; set before SetUp.
	std::chrono::seconds case_limit_ = kCaseLimit;

private:
	std::mutex hang_mutex_;
	std::vector<std::function<void()>> hang_stops_;
	plat::StoppableThread hang_guard_;
};

// Seconds elapsed while running FN.
template <class Fn>
double seconds_of(Fn fn)
{
	auto start = std::chrono::steady_clock::now();
	fn();
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace sync_test

// The key thread against the simulated key device: key 102 calls back on press, release and
// repeat, nothing else does, a device that cannot be opened or read is retried about once a
// second, and the thread stops when asked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "app/key_detect.h"
#include "platform/device.h"
#include "platform/sim/key_device.h"
#include "qv_device.h"
#include "tests/support/capture.h"
#include "tests/support/child_deadline.h"

namespace {

using namespace std::chrono_literals;
using namespace qv;
using testing::ElementsAre;
using testing::HasSubstr;
using zercam::test::printed_by;

constexpr uint16_t kHomeKey = 102;

// What the callback saw; it runs in the key thread.
struct Calls {
	std::mutex mutex;
	std::condition_variable called;
	std::vector<int> codes;
};
Calls calls;

void record_key(int code)
{
	std::lock_guard lock(calls.mutex);
	calls.codes.push_back(code);
	calls.called.notify_all();
}

// A callback that arms key detection again from the key thread once let go: its calls and what
// its start returned.
struct Rearm {
	std::mutex mutex;
	std::condition_variable changed;
	int calls = 0;
	bool let_go = false;
	bool done = false;
	int result = 0;
};
Rearm rearm;

void rearm_from_the_callback(int)
{
	std::unique_lock lock(rearm.mutex);
	rearm.calls++;
	rearm.changed.notify_all();
	rearm.changed.wait(lock, [] { return rearm.let_go; });
	lock.unlock();
	const int result = Qv_KeyDetectStart(record_key);
	lock.lock();
	rearm.result = result;
	rearm.done = true;
	rearm.changed.notify_all();
}

class KeyDetectTest : public testing::Test {
protected:
	void SetUp() override
	{
		plat::register_device("/dev/input/event0", keys_);
		std::lock_guard lock(calls.mutex);
		calls.codes.clear();
	}

	void TearDown() override
	{
		key_detect_stop();
		plat::unregister_device("/dev/input/event0");
	}

	// The codes called back, once there are COUNT of them.
	std::vector<int> wait_for_calls(size_t count)
	{
		std::unique_lock lock(calls.mutex);
		EXPECT_TRUE(calls.called.wait_for(lock, 10s,
		                                  [&] { return calls.codes.size() >= count; }));
		return calls.codes;
	}

	// The times of the device's events named TEXT, once there are COUNT of them.
	std::vector<std::chrono::steady_clock::time_point> wait_for_events(const std::string &text,
	                                                                   size_t count)
	{
		std::vector<std::chrono::steady_clock::time_point> times;
		const auto give_up = std::chrono::steady_clock::now() + 10s;
		while (times.size() < count && std::chrono::steady_clock::now() < give_up) {
			times.clear();
			for (const auto &event : keys_->log().events())
				if (event.what == text)
					times.push_back(event.when);
			std::this_thread::sleep_for(1ms);
		}
		EXPECT_GE(times.size(), count) << text;
		return times;
	}

	std::shared_ptr<plat::sim::KeyDevice> keys_ = std::make_shared<plat::sim::KeyDevice>();
};

TEST_F(KeyDetectTest, Key102CallsBackOnPressReleaseAndRepeatOnly)
{
	ASSERT_EQ(Qv_KeyDetectStart(record_key), 0);
	keys_->key(kHomeKey, 1);
	keys_->key(30, 1);
	keys_->queue({0, 0, 0, kHomeKey, 0}); // not a key event, though its code is 102
	keys_->key(kHomeKey, 0);
	keys_->key(kHomeKey, 2);
	// Events are read in order: once the third call came, every event before it was read.
	EXPECT_THAT(wait_for_calls(3), ElementsAre(kHomeKey, kHomeKey, kHomeKey));
	wait_for_events("read", 5);
}

TEST_F(KeyDetectTest, ADeviceThatCannotBeOpenedIsTriedAgainAboutOnceASecond)
{
	keys_->faults().fail_open(ENOENT);
	const std::string printed = printed_by([&] {
		ASSERT_EQ(Qv_KeyDetectStart(record_key), 0);
		auto failures = wait_for_events("open failed", 2);
		ASSERT_GE(failures.size(), 2u);
		EXPECT_GE(failures[1] - failures[0], 900ms);
		keys_->faults().fail_open(0);
		keys_->key(kHomeKey, 1);
		EXPECT_THAT(wait_for_calls(1), ElementsAre(kHomeKey));
		key_detect_stop();
	});
	EXPECT_THAT(printed,
	            HasSubstr("open /dev/input/event0 error: No such file or directory\n"));
}

TEST_F(KeyDetectTest, AFailedReadIsTriedAgainAfterAPause)
{
	keys_->faults().fail_nth(plat::sim::DeviceFaults::Call::read, 1, EIO);
	keys_->key(kHomeKey, 1);
	const std::string printed = printed_by([&] {
		ASSERT_EQ(Qv_KeyDetectStart(record_key), 0);
		EXPECT_THAT(wait_for_calls(1), ElementsAre(kHomeKey));
		key_detect_stop();
	});
	EXPECT_THAT(printed,
	            HasSubstr(">>>>>>>>>> read interrupt event error: Input/output error\n"));
	auto failed = wait_for_events("read failed", 1);
	auto read = wait_for_events("read", 1);
	ASSERT_FALSE(failed.empty());
	ASSERT_FALSE(read.empty());
	EXPECT_GE(read[0] - failed[0], 900ms);
}

TEST_F(KeyDetectTest, StopEndsAThreadWaitingForAKeyAndStartWorksAgain)
{
	ASSERT_EQ(Qv_KeyDetectStart(record_key), 0);
	wait_for_events("open", 1);
	key_detect_stop();
	wait_for_events("close", 1);
	ASSERT_EQ(Qv_KeyDetectStart(record_key), 0);
	keys_->key(kHomeKey, 1);
	EXPECT_THAT(wait_for_calls(1), ElementsAre(kHomeKey));
	EXPECT_EQ(printed_by([] { EXPECT_EQ(Qv_KeyDetectStart(nullptr), EINVAL); }),
	          "key_pressed_proc create error\n");
}

// The callback's own start fails with EDEADLK and its failure line and leaves the thread running;
// alone, or while main starts detection too, which then replaces the thread. Each case in a child
// with a deadline: today's fault is a deadlock.
TEST_F(KeyDetectTest, StartFromTheCallbackFailsAloneAndWhileMainStartsToo)
{
	struct Case {
		const char *name;
		bool main_starts_too;
	};
	for (const Case &c : {Case{"alone", false}, Case{"while main starts too", true}}) {
		SCOPED_TRACE(c.name);
		zercam::test::expect_child_succeeds_within(60s, [&] {
			using zercam::test::holds;
			int main_result = -1;
			const std::string printed = printed_by([&] {
				if (Qv_KeyDetectStart(rearm_from_the_callback) != 0)
					return;
				keys_->key(kHomeKey, 1);
				std::unique_lock lock(rearm.mutex);
				rearm.changed.wait(lock, [] { return rearm.calls > 0; });
				rearm.let_go = true;
				rearm.changed.notify_all();
				lock.unlock();
				if (c.main_starts_too)
					main_result = Qv_KeyDetectStart(record_key);
				lock.lock();
				rearm.changed.wait(lock, [] { return rearm.done; });
			});
			// The thread that runs now, the callback's or main's, still hands key 102
			// on.
			keys_->key(kHomeKey, 1);
			bool running = false;
			if (c.main_starts_too) {
				running = wait_for_calls(1) == std::vector<int>{kHomeKey};
			} else {
				std::unique_lock lock(rearm.mutex);
				running = rearm.changed.wait_for(lock, 20s,
				                                 [] { return rearm.calls > 1; });
			}
			// Under the lock: each further key runs the callback again, which writes it
			// anew.
			std::unique_lock lock(rearm.mutex);
			const int callback_result = rearm.result;
			lock.unlock();
			return holds(callback_result == EDEADLK,
			             "the callback's start did not fail with EDEADLK") &&
			       holds(printed == "key_pressed_proc create error\n",
			             ("printed: " + printed).c_str()) &&
			       holds(!c.main_starts_too || main_result == 0,
			             "main's start failed") &&
			       holds(running, "key detection ended");
		});
	}
}

} // namespace

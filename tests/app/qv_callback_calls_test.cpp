// Stops, restarts and shut-downs called from the library's own callbacks, while the owner stops the
// same stream or shuts the library down at the same moment: each row is a program of its own with a
// deadline, as a fault here is a crash, an abort or a hang.
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "app/qv_audio_internal.h"
#include "qv_audio.h"
#include "qv_system.h"
#include "qv_video.h"
#include "tests/app/media_fixture.h"
#include "tests/support/child_deadline.h"

namespace qv_test::callback_calls {
namespace {

using zercam::test::holds;

constexpr int32_t kMain = 0, kSub = 1, kMicrophone = 7;

enum class CallbackDoes { stop_own, stop_then_start, deinit, stop_other };
enum class OwnerDoes { nothing, stop_that_stream, shut_down };

// What the callbacks of a row do and saw. The callbacks are plain functions, so the scene is the
// one of the process; each row runs in a process of its own.
struct Scene {
	CallbackDoes does = CallbackDoes::stop_own;
	// The user arguments whose callbacks act: one, or both streams at once.
	std::vector<int32_t> actors;

	std::mutex mutex;
	std::condition_variable changed;
	int arrived = 0;
	bool go = false;
	int stopped = 0;
	int acted = 0;

	std::array<std::atomic<bool>, 2> acting{};
	// Set once a stop of that stream asked from a callback has returned.
	std::array<std::atomic<bool>, 2> stop_returned{};
	std::atomic<int> late_pieces{0};
	std::atomic<int> stop_failures{0};
	std::atomic<int> inside_starts_not_refused{0};
	std::atomic<int> rendezvous_missed{0};

	// Waits, inside a callback, until PRED holds; a row whose other side never comes fails
	// instead of hanging.
	template <class Pred>
	void wait(std::unique_lock<std::mutex> &lock, Pred pred)
	{
		if (!changed.wait_for(lock, 10s, pred))
			rendezvous_missed++;
	}
};

Scene &scene()
{
	static Scene the_scene;
	return the_scene;
}

int32_t other_stream(int32_t stream)
{
	return stream == kMain ? kSub : kMain;
}

// The actor's callback: every actor arrives, the owner says go, then each does the row's call.
void act(int32_t userArg)
{
	Scene &s = scene();
	std::unique_lock lock(s.mutex);
	s.arrived++;
	s.changed.notify_all();
	s.wait(lock, [&] { return s.go; });
	lock.unlock();

	const bool stream = userArg != kMicrophone;
	const int32_t target = s.does == CallbackDoes::stop_other ? other_stream(userArg) : userArg;
	if (s.does == CallbackDoes::deinit) {
		Qv_SystemDeinit();
		if (stream)
			s.stop_returned[static_cast<size_t>(userArg)] = true;
	} else {
		if (Qv_VideoStreamStop(target) != 0)
			s.stop_failures++;
		s.stop_returned[static_cast<size_t>(target)] = true;
	}
	// The callback's own stream is stopping, or still running: no start of it can succeed.
	if (s.does != CallbackDoes::stop_own &&
	    Qv_VideoStreamStart(stream ? userArg : kMain, 800, collect_stream) != -1)
		s.inside_starts_not_refused++;

	// Neither actor leaves its callback before every stop asked from one has returned.
	lock.lock();
	s.stopped++;
	s.changed.notify_all();
	s.wait(lock, [&] { return s.stopped == static_cast<int>(s.actors.size()); });
	s.acted++;
	s.changed.notify_all();
}

void note_piece(int32_t userArg)
{
	Scene &s = scene();
	if (userArg != kMicrophone && s.stop_returned[static_cast<size_t>(userArg)])
		s.late_pieces++;
	bool actor = false;
	for (int32_t a : s.actors)
		actor |= a == userArg;
	// The first piece of a record acts: the record's other pieces must not follow a stop.
	if (actor && userArg != kMicrophone &&
	    !s.acting[static_cast<size_t>(userArg)].exchange(true))
		act(userArg);
}

void stream_callback(int32_t userArg, void *data, int32_t length, int32_t seq)
{
	collect_stream(userArg, data, length, seq);
	note_piece(userArg);
}

std::atomic<bool> microphone_acting{false};

void microphone_callback(int32_t userArg, void *, int32_t, int32_t)
{
	if (!microphone_acting.exchange(true))
		act(userArg);
}

struct Row {
	const char *name;
	CallbackDoes does;
	OwnerDoes owner;
	bool microphone;
};

class CallbackCallsTest : public MediaTest, public testing::WithParamInterface<Row> {
protected:
	// The owner's side of a row, in the child: both streams (and the microphone) run, the
	// actors' callbacks arrive, the owner lets them go and does its call at the same moment,
	// then the library is shut down and the service's books are checked.
	bool run(const Row &row)
	{
		Scene &s = scene();
		s.does = row.does;
		if (row.microphone)
			s.actors = {kMicrophone};
		else if (row.does == CallbackDoes::stop_other)
			s.actors = {kMain, kSub};
		else
			s.actors = {kMain};
		if (!holds(Qv_SystemInit() == 0, "init failed") ||
		    !holds(Qv_VideoStreamStart(kMain, 800, stream_callback) == 0, "main start") ||
		    !holds(Qv_VideoStreamStart(kSub, 300, stream_callback) == 0, "sub start"))
			return false;
		if (row.microphone)
			Qv_AudioStreamStartMicrophone(kMicrophone, microphone_callback);
		{
			std::unique_lock lock(s.mutex);
			if (!holds(s.changed.wait_for(lock, 10s,
			                              [&] {
				                              return s.arrived ==
				                                     static_cast<int>(
				                                             s.actors.size());
			                              }),
			           "the callbacks did not arrive"))
				return false;
			s.go = true;
			s.changed.notify_all();
		}
		if (row.owner == OwnerDoes::stop_that_stream &&
		    !holds(Qv_VideoStreamStop(kMain) == 0, "the owner's stop failed"))
			return false;
		if (row.owner == OwnerDoes::shut_down)
			Qv_SystemDeinit();
		if (!finish(row))
			return false;
		return holds(s.late_pieces == 0, "a piece followed a stop that had returned") &&
		       holds(s.stop_failures == 0, "a stop from a callback failed") &&
		       holds(s.inside_starts_not_refused == 0, "a start from a callback not -1") &&
		       holds(s.rendezvous_missed == 0, "a callback waited in vain") &&
		       books_balance(row.microphone);
	}

	// Waits until the actors are done, then until the library is shut down.
	bool finish(const Row &row)
	{
		Scene &s = scene();
		if (!row.microphone && row.owner != OwnerDoes::shut_down) {
			std::unique_lock lock(s.mutex);
			if (!holds(s.changed.wait_for(lock, 10s,
			                              [&] {
				                              return s.acted ==
				                                     static_cast<int>(
				                                             s.actors.size());
			                              }),
			           "the callbacks did not finish"))
				return false;
		}
		if (row.does != CallbackDoes::deinit) {
			if (row.owner == OwnerDoes::nothing && !stopped_channels_destroyed(row))
				return false;
			if (row.owner != OwnerDoes::shut_down)
				Qv_SystemDeinit();
		}
		// Destroying the frame channel is the shut-down's last request, whichever thread
		// runs it.
		if (!holds(wait_handled_request(VOV_SYNC_MSG_SYS_DESTROYCHN, 4),
		           "the shut-down did not finish"))
			return false;
		// A shut-down run by a callback's thread ends with that thread, which the process
		// joins at exit; the owner joins it first, as the client's attach cache is freed by
		// an exit-time destructor that runs before that join.
		if (row.microphone)
			qv::qv_microphone_shutdown();
		else if (row.does == CallbackDoes::deinit && row.owner == OwnerDoes::nothing)
			Qv_VideoStreamStop(kMain);
		return true;
	}

	// Nobody from outside has joined the stopped threads: they destroyed their channels
	// themselves.
	bool stopped_channels_destroyed(const Row &row)
	{
		for (int32_t actor : scene().actors) {
			const int32_t target =
			        row.does == CallbackDoes::stop_other ? other_stream(actor) : actor;
			if (!holds(wait_handled_request(VOV_SYNC_MSG_SYS_DESTROYCHN,
			                                static_cast<unsigned>(target + 1)),
			           "a stopped stream's channel was not destroyed"))
				return false;
		}
		return true;
	}

	// Every record fetched was given back, on every channel.
	bool books_balance(bool microphone)
	{
		bool balanced = true;
		auto count = [&](uint32_t code, unsigned type) {
			size_t n = 0;
			for (const auto &entry : entries_of(code))
				n += entry.chn_type == type;
			return n;
		};
		for (unsigned type : {1u, 2u})
			balanced &= holds(
			        count(VOV_SYNC_MSG_ENC_GETSTREAM, type) ==
			                count(VOV_SYNC_MSG_ENC_RELEASESTREAM, type),
			        ("GETSTREAM != RELEASESTREAM on " + std::to_string(type)).c_str());
		if (microphone)
			balanced &= holds(count(VOV_SYNC_MSG_AI_GETFRAME, 6) ==
			                          count(VOV_SYNC_MSG_AI_RELEASEFRAME, 6),
			                  "GETFRAME != RELEASEFRAME on 6");
		for (unsigned type : {1u, 2u, 6u})
			balanced &= holds(handlers_->outstanding(type) == 0, "a record is held");
		return balanced && holds(handlers_->bogus_releases() == 0, "a bogus release");
	}
};

TEST_P(CallbackCallsTest, EndsWellBeforeItsDeadline)
{
	handlers_ = std::make_unique<mediasim::MediaHandlers>();
	handlers_->install(start_service());
	for (unsigned type : {1u, 2u})
		handlers_->streams().set_units(type, sync_test::stream_units());
	zercam::test::expect_child_succeeds_within(60s, [&] { return run(GetParam()); });
}

using enum CallbackDoes;
using enum OwnerDoes;

// clang-format off
const Row kRows[] = {
        {"StopOwn_OwnerNothing", stop_own, nothing, false},
        {"StopOwn_OwnerStops", stop_own, stop_that_stream, false},
        {"StopOwn_OwnerDeinit", stop_own, shut_down, false},
        {"StopThenStart_OwnerNothing", stop_then_start, nothing, false},
        {"StopThenStart_OwnerStops", stop_then_start, stop_that_stream, false},
        {"StopThenStart_OwnerDeinit", stop_then_start, shut_down, false},
        {"Deinit_OwnerNothing", deinit, nothing, false},
        {"Deinit_OwnerStops", deinit, stop_that_stream, false},
        {"Deinit_OwnerDeinit", deinit, shut_down, false},
        {"StopOther_OwnerNothing", stop_other, nothing, false},
        {"StopOther_OwnerStops", stop_other, stop_that_stream, false},
        {"StopOther_OwnerDeinit", stop_other, shut_down, false},
        {"MicrophoneDeinit_OwnerNothing", deinit, nothing, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, CallbackCallsTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &info) {
	                         return std::string(info.param.name);
                         });

} // namespace
} // namespace qv_test::callback_calls

/*
 * Checks an object whose destructor is held back, and exit hooks that run by stage rather than by
 * order of registration.
 */
#include "platform/process_long.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plat::ExitStage;

struct Counted {
	explicit Counted(int start) : value(start) {}
	~Counted() { destroyed = true; }
	int value;
	// Static, so it can still be read once the object's scope has ended.
	static inline bool destroyed = false;
};

TEST(NeverDestroyed, BuildsOnceAndNeverRunsTheDestructor)
{
	{
		plat::NeverDestroyed<Counted> held(41);
		held->value++;
		EXPECT_EQ((*held).value, 42);
	}
	EXPECT_FALSE(Counted::destroyed);
}

TEST(ExitHooks, RunInStageOrderAndReverseRegistrationWithinAStage)
{
	// The hooks hold a reference to this list, so they must run before it goes out of scope.
	std::vector<std::string> order;
	plat::at_process_exit(ExitStage::audio_output, [&] { order.push_back("audio"); });
	plat::at_process_exit(ExitStage::client_threads, [&] { order.push_back("clients-first"); });
	plat::at_process_exit(ExitStage::client_threads,
	                      [&] { order.push_back("clients-second"); });
	plat::at_process_exit(ExitStage::wifi_receiver, [&] { order.push_back("wifi"); });
	plat::at_process_exit(ExitStage::media_client, [&] { order.push_back("media"); });
	plat::at_process_exit(ExitStage::video_pipeline, [&] { order.push_back("video"); });
	plat::run_exit_hooks();
	EXPECT_EQ(order, (std::vector<std::string>{"clients-second", "clients-first", "media",
	                                           "wifi", "video", "audio"}));
	// The first run used the hooks up, so a second one adds nothing to the six entries.
	plat::run_exit_hooks();
	EXPECT_EQ(order.size(), 6u);
}

} // namespace

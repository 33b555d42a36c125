/*
 * Collects stop hooks by stage under one mutex and runs them, at exit or on a direct call, stage
 * by stage in enum order.
 */
#include "platform/process_long.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace plat {

namespace {

struct ExitHooks {
	std::mutex mutex;
	std::map<ExitStage, std::vector<std::function<void()>>> by_stage;
};

ExitHooks &hooks()
{
	static NeverDestroyed<ExitHooks> instance;
	return *instance;
}

} // namespace

void at_process_exit(ExitStage stage, std::function<void()> stop)
{
	static std::once_flag handler_installed;
	std::call_once(handler_installed, [] { std::atexit(run_exit_hooks); });
	std::lock_guard lock(hooks().mutex);
	hooks().by_stage[stage].push_back(std::move(stop));
}

void run_exit_hooks()
{
	std::map<ExitStage, std::vector<std::function<void()>>> due;
	{
		std::lock_guard lock(hooks().mutex);
		// Taken out under the lock but run after it is released, so a hook may itself call
		// at_process_exit without deadlock.
		due.swap(hooks().by_stage);
	}
	for (auto &[stage, stops] : due)
		for (auto stop = stops.rbegin(); stop != stops.rend(); ++stop)
			(*stop)();
}

} // namespace plat

/*
 * Grants a shut-down to one caller at a time. running_ stays set from take until finish, across a
 * deferral to a thread's end as well, and mutex_ guards all the state.
 */
#include "app/shut_down_turn.h"

#include "app/callback_scope.h"
#include "platform/process_long.h"

namespace qv {

ShutDownTurn::Role ShutDownTurn::take()
{
	std::unique_lock lock(mutex_);
	if (running_) {
		// A callback cannot wait: the shut-down under way may be joining its thread.
		if (!in_callback()) {
			const uint64_t running = finished_;
			// Waits for the count to move, not for running_ to clear, so a waiter still leaves if
			// a new shut-down starts before it wakes.
			finished_changed_.wait(lock, [&] { return finished_ != running; });
		}
		return Role::none;
	}
	running_ = true;
	if (!in_callback())
		return Role::run_now;
	deferred_to_ = std::this_thread::get_id();
	return Role::run_at_thread_end;
}

bool ShutDownTurn::take_deferred()
{
	std::lock_guard lock(mutex_);
	if (!running_ || deferred_to_ != std::this_thread::get_id())
		return false;
	// Cleared so that the same thread cannot take the deferred work twice.
	deferred_to_ = {};
	return true;
}

void ShutDownTurn::finish()
{
	std::lock_guard lock(mutex_);
	running_ = false;
	finished_++;
	finished_changed_.notify_all();
}

ShutDownTurn &shut_down_turn()
{
	static plat::NeverDestroyed<ShutDownTurn> turn;
	return *turn;
}

} // namespace qv

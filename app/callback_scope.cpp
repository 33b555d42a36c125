/*
 * A per-thread flag, raised by scopes, decides whether a stop joins the thread or only asks.
 */
#include "app/callback_scope.h"

namespace qv {

namespace {

thread_local bool inside_callback = false;

} // namespace

CallbackScope::CallbackScope() : outer_(inside_callback)
{
	inside_callback = true;
}

CallbackScope::~CallbackScope()
{
	// Restoring rather than clearing keeps the flag true when a nested scope ends.
	inside_callback = outer_;
}

bool in_callback()
{
	return inside_callback;
}

bool stop_unless_in_callback(plat::StoppableThread &thread)
{
	if (!in_callback())
		return thread.stop();
	thread.request_stop();
	return false;
}

} // namespace qv

/*
 * Lets the daemon's thread and a test pace each other through counters behind one mutex. The
 * thread enters through pause() and reports back with cycle_done() and thread_ended(); the test
 * raises released or waits for a total. Both sides sleep on one condition variable, so a change
 * that can end a wait notifies all.
 */
#include "src/vov/isp/isp_tuning_daemon_clock.h"

#include <condition_variable>
#include <mutex>

#include "platform/process_long.h"

namespace vov::isp::daemon_clock {

namespace {

struct Clock {
	std::mutex mutex;
	std::condition_variable_any changed;
	bool stepped = false;
	uint64_t released = 0;
	uint64_t started = 0;
	uint64_t cycles = 0;
	uint64_t ended = 0;
};

// The daemon's thread counts its end here while the program exits.
Clock &clock()
{
	static plat::NeverDestroyed<Clock> instance;
	return *instance;
}

// COUNT is a total since the process started, not an increment: with cycles already at 5, waiting
// for 5 returns at once.
bool wait_count(uint64_t Clock::*counter, uint64_t count, std::chrono::milliseconds timeout)
{
	Clock &c = clock();
	std::unique_lock lock(c.mutex);
	return c.changed.wait_for(lock, timeout, [&] { return c.*counter >= count; });
}

void count(uint64_t Clock::*counter)
{
	Clock &c = clock();
	std::lock_guard lock(c.mutex);
	++(c.*counter);
	c.changed.notify_all();
}

} // namespace

void set_stepped(bool stepped)
{
	Clock &c = clock();
	std::lock_guard lock(c.mutex);
	c.stepped = stepped;
	// Drops unspent releases: with started 3 and released 5, both become 3, so release(1) then
	// lets one cycle go.
	c.released = c.started;
	c.changed.notify_all();
}

void release(uint64_t n)
{
	Clock &c = clock();
	std::lock_guard lock(c.mutex);
	c.released += n;
	c.changed.notify_all();
}

uint64_t cycles()
{
	Clock &c = clock();
	std::lock_guard lock(c.mutex);
	return c.cycles;
}

uint64_t threads_ended()
{
	Clock &c = clock();
	std::lock_guard lock(c.mutex);
	return c.ended;
}

bool wait_cycles(uint64_t n, std::chrono::milliseconds timeout)
{
	return wait_count(&Clock::cycles, n, timeout);
}

bool wait_threads_ended(uint64_t n, std::chrono::milliseconds timeout)
{
	return wait_count(&Clock::ended, n, timeout);
}

bool pause(plat::StoppableThread &self, bool first)
{
	Clock &c = clock();
	std::unique_lock lock(c.mutex);
	if (!c.stepped) {
		// Sleeping with the mutex held would block the test side for the whole period.
		lock.unlock();
		return first || self.sleep_for(kPeriod);
	}
	if (!c.changed.wait(lock, self.stop_token(),
	                    [&] { return !c.stepped || c.released > c.started; }))
		return false;
	if (c.stepped)
		++c.started;
	return true;
}

void cycle_done()
{
	count(&Clock::cycles);
}

void thread_ended()
{
	count(&Clock::ended);
}

} // namespace vov::isp::daemon_clock

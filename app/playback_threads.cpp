#include "app/playback_threads.h"

#include <atomic>
#include <iterator>
#include <list>
#include <mutex>
#include <utility>

#include "platform/process_long.h"

namespace qv {

namespace {

// The name the playback thread has always had, misspelt as it is.
constexpr const char *kThreadName = "auido_play_proc";

struct PlaybackThread {
	// Declared before the thread: destroying the entry joins the thread first, so the body's
	// last store never lands on a member already gone.
	std::atomic<bool> ended{false};
	plat::StoppableThread thread;
};

class PlaybackThreads {
public:
	PlaybackThreads()
	{
		// Playback sends to audio output, which stops in a later stage.
		plat::at_process_exit(plat::ExitStage::client_threads, [this] { stop(); });
	}

	int start(std::function<void(plat::StoppableThread &)> body)
	{
		// The threads that have ended are joined as the list they are taken into goes.
		take([](const PlaybackThread &entry) { return entry.ended.load(); });
		std::lock_guard lock(mutex_);
		PlaybackThread &entry = threads_.emplace_back();
		const int error = entry.thread.start(
		        kThreadName, [&entry, body = std::move(body)](plat::StoppableThread &self) {
			        body(self);
			        entry.ended = true;
		        });
		if (error)
			threads_.pop_back();
		return error;
	}

	void stop()
	{
		std::list<PlaybackThread> running =
		        take([](const PlaybackThread &) { return true; });
		// Every file is asked before any is waited for, so they all end after the chunk
		// each has in progress rather than one after the other.
		for (PlaybackThread &entry : running)
			entry.thread.request_stop();
		// Destroying the entries joins them.
	}

private:
	// Moves the entries PICK chooses out of the list, to be joined by whoever holds them once
	// the lock is let go: a joining caller never holds it.
	template <class Pick>
	std::list<PlaybackThread> take(Pick pick)
	{
		std::list<PlaybackThread> taken;
		std::lock_guard lock(mutex_);
		for (auto entry = threads_.begin(); entry != threads_.end();) {
			auto next = std::next(entry);
			if (pick(*entry))
				taken.splice(taken.end(), threads_, entry);
			entry = next;
		}
		return taken;
	}

	// Never taken by a body, so holding it while a thread starts cannot block that thread.
	std::mutex mutex_;
	std::list<PlaybackThread> threads_;
};

PlaybackThreads &playback_threads()
{
	static plat::NeverDestroyed<PlaybackThreads> threads;
	return *threads;
}

} // namespace

int playback_thread_start(std::function<void(plat::StoppableThread &)> body)
{
	return playback_threads().start(std::move(body));
}

void playback_threads_stop()
{
	playback_threads().stop();
}

} // namespace qv

// Objects that live as long as the process. A library object that a detached caller or a thread
// may still touch while the program exits is held in a NeverDestroyed: built on first use and never
// destroyed, so no exit-time destructor runs under a thread that still uses it. Where such an
// object owns a thread that must end at exit, it registers a stop hook; the hooks run from one exit
// handler in the order of ExitStage, the one place where the libraries' exit order is stated.
#pragma once

#include <functional>
#include <new>
#include <utility>

namespace plat {

template <class T>
class NeverDestroyed {
public:
	template <class... Args>
	explicit NeverDestroyed(Args &&...args)
	{
		::new (static_cast<void *>(storage_)) T(std::forward<Args>(args)...);
	}
	NeverDestroyed(const NeverDestroyed &) = delete;
	NeverDestroyed &operator=(const NeverDestroyed &) = delete;

	T &get() { return *std::launder(reinterpret_cast<T *>(storage_)); }
	T *operator->() { return &get(); }
	T &operator*() { return get(); }

private:
	alignas(T) unsigned char storage_[sizeof(T)];
};

// Exit order: users of a service stop before the service. The client library's threads use the
// media-service client, the Wi-Fi link and audio output; the media-service watchdog, the Wi-Fi
// receiver and the video pipeline's tuning daemon stand alone; audio output stops last.
enum class ExitStage {
	client_threads,
	media_client,
	wifi_receiver,
	video_pipeline,
	audio_output,
};

// Registers STOP to run at process exit in STAGE's turn (hooks of one stage run in reverse order of
// registration). Register once per object, from its first use.
void at_process_exit(ExitStage stage, std::function<void()> stop);

// Runs every registered hook now, in exit order, and forgets them; the exit handler calls it, and
// so may a test that must see the threads stopped.
void run_exit_hooks();

} // namespace plat

// The media-service stand-in: creates the protocol's queues, answers channel creation and
// destruction, serves walls 2 and 3, journals every request and commits faults on request. The
// answers to the other codes come from handlers installed per code.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "tools/mediasim/channel_memory.h"
#include "tools/mediasim/faults.h"
#include "tools/mediasim/ipc_objects.h"
#include "tools/mediasim/journal.h"
#include "tools/mediasim/protocol.h"

namespace mediasim {

struct Config {
	// The file the queue and semaphore keys are made from, a fixed path under the root.
	std::string key_file = "/etc/init.d/rcS";
	// The wall of every channel unless set per type.
	int wall = 3;
	// How long the service waits before it creates its queues.
	std::chrono::milliseconds start_delay{0};
	// Bytes of the fresh segment each wall-3 channel gets.
	size_t segment_size = 2u << 20;
};

struct Request {
	uint32_t word;
	unsigned chn_type;
	uint32_t code;
	std::vector<unsigned char> body;
};

class Service {
public:
	// Answers one request of its code; runs on the service's loop and must not block it. A
	// handler may keep the request and reply later from another thread.
	using Handler = std::function<void(Service &, const Request &)>;

	explicit Service(Config config = {});
	~Service();
	Service(const Service &) = delete;
	Service &operator=(const Service &) = delete;

	// Makes the key file if it is missing and starts the loop, which creates the queues after
	// the configured delay. False, with the reason in refusal(), when another service runs
	// under the same root, or the key file cannot be made (or would be the host's own: without
	// a root the file is never made).
	bool start();
	const std::string &refusal() const { return refusal_; }
	// Removes the queues (a client blocked on them returns), ends the loop and removes every
	// semaphore set and segment. Safe to call twice.
	void stop();
	// True once the queues exist; false when TIMEOUT passed or they could not be created.
	bool wait_serving(std::chrono::milliseconds timeout);
	// Waits until COUNT requests were taken and fully acted on (a destroyed channel's semaphore
	// set and memory are gone by then); false when TIMEOUT passed first.
	bool wait_handled(size_t count, std::chrono::milliseconds timeout);

	Journal &journal() { return journal_; }
	FaultPlan &faults() { return faults_; }

	void set_handler(uint32_t code, Handler handler);
	// HOOK runs once, when the service stops, before its channels go: a handler that answers
	// from a thread of its own stops it there.
	void on_stop(std::function<void()> hook);
	// HOOK runs on the service's loop after each channel creation or destruction it answered,
	// when channel_created tells the new state; set before the service starts.
	void on_channels_changed(std::function<void()> hook);
	void set_wall(unsigned chn_type, int wall);
	void set_channel_attributes(unsigned chn_type, std::vector<unsigned char> attributes);

	// Sends BODY as the reply to REQUEST, spoiled by the next fault queued for it. False when
	// nothing was sent.
	bool reply(const Request &request, std::span<const unsigned char> body);
	// Lets every delayed reply waiting now go out.
	void release_delayed();
	// Waits until a delayed reply is held back; false when TIMEOUT passed first.
	bool wait_delaying(std::chrono::milliseconds timeout);

	bool channel_created(unsigned chn_type) const;
	// The memory a created channel's records point into; null without a wall.
	std::shared_ptr<ChannelMemory> memory(unsigned chn_type) const;
	// Key of a created channel's semaphore set.
	std::optional<key_t> semaphore_key(unsigned chn_type) const;

private:
	struct Channel {
		std::unique_ptr<SemaphoreSet> semaphore;
		std::shared_ptr<ChannelMemory> memory;
		int wall;
	};

	void serve();
	bool create_queues();
	void handle(const Request &request);
	void handle_create(const Request &request);
	void handle_destroy(const Request &request);
	// Holds the loop until the test releases the delayed reply; false when the service stops.
	bool hold_delayed_reply();
	std::unique_ptr<Channel> open_channel(unsigned chn_type);
	std::shared_ptr<ChannelMemory> open_memory(unsigned chn_type, int wall) const;
	key_t key(int project) const;

	Config config_;
	std::string key_path_;
	std::string refusal_;
	plat::UniqueFd instance_lock_;
	Journal journal_;
	FaultPlan faults_;

	mutable std::mutex mutex_;
	std::condition_variable state_changed_;
	bool stop_requested_ = false;
	bool serving_ = false;
	bool failed_ = false;
	size_t handled_ = 0;
	// Delayed replies held back now, and the releases asked so far.
	int delaying_ = 0;
	unsigned long releases_ = 0;
	std::unique_ptr<MessageQueue> to_service_;
	std::unique_ptr<MessageQueue> to_client_;
	std::map<uint32_t, Handler> handlers_;
	std::vector<std::function<void()>> stop_hooks_;
	std::function<void()> channels_changed_;
	std::array<std::optional<int>, kChannelTypes> wall_of_type_;
	std::array<std::vector<unsigned char>, kChannelTypes> attributes_;
	std::array<std::unique_ptr<Channel>, kChannelTypes> channels_;
	std::thread loop_;
};

} // namespace mediasim

// Datagrams the simulated chip sends to the program's reply port, each at its due time: replies
// (some delayed), timed pushes and raw injections. One thread owns the sending.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <vector>

#include "platform/stoppable_thread.h"
#include "platform/unique_fd.h"

namespace wifisim {

class Outbox {
public:
	// SENT is called after each datagram went out, in the outbox's thread. Throws
	// std::system_error when the thread cannot be started.
	explicit Outbox(std::function<void(const std::string &)> sent);
	~Outbox();
	Outbox(const Outbox &) = delete;
	Outbox &operator=(const Outbox &) = delete;

	void post(std::string datagram, std::chrono::milliseconds delay);

private:
	struct Pending {
		std::chrono::steady_clock::time_point due;
		unsigned long order; // keeps datagrams due at once in the order posted
		std::string datagram;
		bool operator>(const Pending &other) const
		{
			return due != other.due ? due > other.due : order > other.order;
		}
	};

	void run(plat::StoppableThread &self);
	void send(const std::string &datagram);

	std::function<void(const std::string &)> sent_;
	plat::UniqueFd socket_;
	std::mutex mutex_;
	std::condition_variable_any wake_;
	std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending_;
	unsigned long posted_ = 0;
	// Declared last: stopped before what it uses goes away.
	plat::StoppableThread thread_;
};

} // namespace wifisim

/*
 * Holds datagrams in a queue ordered by due time and sends them from one thread. post may be
 * called from other threads: it adds an entry under the mutex and wakes the sender, which sleeps
 * until the earliest entry is due. The posted_ counter both breaks ties between equal due times
 * and tells the sender that something new has arrived.
 */
#include "tools/wifisim/outbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <system_error>

#include "tools/wifisim/ports.h"

namespace wifisim {

Outbox::Outbox(std::function<void(const std::string &)> sent)
        : sent_(std::move(sent)), socket_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
	const int error =
	        thread_.start("wifisim-tx", [this](plat::StoppableThread &self) { run(self); });
	if (error)
		throw std::system_error(error, std::generic_category(), "wifisim outbox thread");
}

Outbox::~Outbox()
{
	// Datagrams still pending at this point are dropped, not sent.
	thread_.stop();
}

void Outbox::post(std::string datagram, std::chrono::milliseconds delay)
{
	{
		std::lock_guard lock(mutex_);
		pending_.push(
		        {std::chrono::steady_clock::now() + delay, posted_++, std::move(datagram)});
	}
	wake_.notify_all();
}

void Outbox::run(plat::StoppableThread &self)
{
	const std::stop_token stop = self.stop_token();
	std::unique_lock lock(mutex_);
	while (!stop.stop_requested()) {
		if (pending_.empty()) {
			wake_.wait(lock, stop, [this] { return !pending_.empty(); });
			continue;
		}
		const auto due = pending_.top().due;
		if (std::chrono::steady_clock::now() < due) {
			// A datagram posted meanwhile may be due sooner.
			const unsigned long seen = posted_;
			// If the earliest entry is due in 500 ms and one with a delay of 100 ms is posted, the
			// count changes and the loop looks at the top again.
			wake_.wait_until(lock, stop, due, [&] { return posted_ != seen; });
			continue;
		}
		std::string datagram = pending_.top().datagram;
		pending_.pop();
		// Sending without the mutex keeps post from waiting on the socket, and lets the sent_
		// callback call post itself.
		lock.unlock();
		send(datagram);
		lock.lock();
	}
}

void Outbox::send(const std::string &datagram)
{
	sockaddr_in program{};
	program.sin_family = AF_INET;
	program.sin_port = htons(kReplyPort);
	program.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// Datagrams reach the program's receiver on loopback; a zero-length one is sent too.
	sendto(socket_.get(), datagram.data(), datagram.size(), 0,
	       reinterpret_cast<const sockaddr *>(&program), sizeof program);
	sent_(datagram);
}

} // namespace wifisim

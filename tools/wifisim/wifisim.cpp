/*
 * Runs a UDP endpoint on the loopback address that logs the commands it gets and answers them. One
 * receiver thread polls the socket, logs each datagram, then either feeds it to the upgrade
 * assembler or looks up a reply and hands it to the outbox, which sends it after its delay. The
 * log, the upgrade state and the finished reports share one mutex, which record() takes itself, so
 * nobody may call it with the lock held. Waiters sleep on a condition variable that record()
 * signals.
 */
#include "tools/wifisim/wifisim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stop_token>

#include "tools/wifisim/ports.h"

namespace wifisim {

namespace {

// Large enough for a whole unpaced 4 MiB upgrade in flight.
constexpr int kLargeReceiveBuffer = 64 << 20;
// Above the largest UDP payload over IPv4, 65507 bytes, so no datagram is cut short.
constexpr size_t kLargestDatagram = 65536;

} // namespace

// Without a "||" the find gives npos and the whole text is the name; "a||b||" gives "a".
std::string command_name(const std::string &datagram)
{
	return datagram.substr(0, datagram.find("||"));
}

// The outbox logs through record(), so outbox_ is declared after the mutex, log and condition
// variable, and is destroyed before them.
WifiSim::WifiSim(Options options)
        : options_(std::move(options)),
          outbox_(std::make_unique<Outbox>(
                  [this](const std::string &datagram) { record(Direction::Sent, datagram); }))
{}

// The receive loop posts to outbox_ and uses both descriptors, so it is stopped before any member
// is destroyed.
WifiSim::~WifiSim()
{
	receiver_.stop();
}

bool WifiSim::start()
{
	if (receiver_.started())
		return false;
	// Held in locals until bind succeeds: an early return closes both and leaves the members
	// untouched.
	plat::UniqueFd command_socket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	plat::UniqueFd wake(eventfd(0, EFD_CLOEXEC));
	if (!command_socket.valid() || !wake.valid())
		return false;
	if (!options_.default_receive_buffer) {
		// Forcing needs CAP_NET_ADMIN; without it the request is held to the system's
		// maximum.
		if (setsockopt(command_socket.get(), SOL_SOCKET, SO_RCVBUFFORCE,
		               &kLargeReceiveBuffer, sizeof kLargeReceiveBuffer) != 0)
			setsockopt(command_socket.get(), SOL_SOCKET, SO_RCVBUF,
			           &kLargeReceiveBuffer, sizeof kLargeReceiveBuffer);
	}
	// Reads back what the kernel granted. Linux doubles the request for its own bookkeeping, so a
	// forced 67108864 reads as 134217728.
	socklen_t size_length = sizeof receive_buffer_size_;
	getsockopt(command_socket.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer_size_,
	           &size_length);
	// Each datagram read then carries the socket's drop count. A kernel or emulator without the
	// option still gets a relay: only the count is missing (counts_kernel_drops() says so).
	const int on = 1;
	counts_kernel_drops_ =
	        setsockopt(command_socket.get(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) == 0;

	// Takes effect only if set before bind.
	if (options_.share_port &&
	    setsockopt(command_socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
		return false;
	sockaddr_in local{};
	local.sin_family = AF_INET;
	local.sin_port = htons(kCommandPort);
	local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (bind(command_socket.get(), reinterpret_cast<const sockaddr *>(&local), sizeof local) !=
	    0)
		return false;
	// The loop reads both descriptors from the members, so they move in before the thread starts.
	// The note below also precedes any received datagram in the log.
	socket_ = std::move(command_socket);
	wake_ = std::move(wake);
	record(Direction::Note,
	       "receive buffer " + std::to_string(receive_buffer_size_) + " bytes");
	const int error = receiver_.start(
	        "wifisim-rx", [this](plat::StoppableThread &self) { receive_loop(self); });
	if (error) {
		errno = error;
		return false;
	}
	return true;
}

// An empty datagram comes back as an empty string; nullopt means only that the read failed.
std::optional<std::string> WifiSim::receive()
{
	std::string datagram(kLargestDatagram, '\0');
	iovec data = {datagram.data(), datagram.size()};
	alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
	msghdr message{};
	message.msg_iov = &data;
	message.msg_iovlen = 1;
	message.msg_control = control;
	message.msg_controllen = sizeof control;
	const ssize_t count = recvmsg(socket_.get(), &message, 0);
	if (count < 0)
		return std::nullopt;
	for (cmsghdr *header = CMSG_FIRSTHDR(&message); header;
	     header = CMSG_NXTHDR(&message, header)) {
		if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SO_RXQ_OVFL)
			continue;
		// The kernel's count is a running total for the socket, so it replaces the stored value
		// instead of adding to it. Without this header the last value stays.
		uint32_t drops = 0;
		std::memcpy(&drops, CMSG_DATA(header), sizeof drops);
		kernel_drops_.store(drops);
	}
	datagram.resize(static_cast<size_t>(count));
	return datagram;
}

void WifiSim::receive_loop(plat::StoppableThread &self)
{
	// poll() below has no timeout, so a stop request must ring the eventfd to end the wait.
	// Nothing reads the eventfd, so it stays readable and a ring that comes before poll() is not
	// lost.
	const std::stop_callback wake_on_stop(self.stop_token(), [this] {
		const uint64_t one = 1;
		// An eventfd takes 2^64 - 2 rings before a write fails.
		(void)!write(wake_.get(), &one, sizeof one);
	});
	pollfd watched[] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
	size_t received = 0;
	while (!self.stop_requested()) {
		// A failed poll, such as one interrupted by a signal, and a ring both go back to the stop
		// check.
		if (poll(watched, 2, -1) < 0 || watched[1].revents != 0)
			continue;
		auto datagram = receive();
		if (!datagram)
			continue;
		handle(*datagram);
		// True once at most: with stall_at 3 the third datagram is handled first, then reading
		// pauses while later ones queue in the kernel. The count is at least 1 here, so 0 never
		// matches.
		if (++received != options_.stall_at)
			continue;
		record(Direction::Note,
		       "reading stopped for " + std::to_string(options_.stall_for.count()) + " ms");
		if (!self.sleep_for(options_.stall_for))
			return;
		record(Direction::Note, "reading again");
	}
}

void WifiSim::handle(const std::string &datagram)
{
	// Logged before any reply is posted, so a command precedes its answer in the log.
	record(Direction::Received, datagram);
	if (UpgradeAssembler::is_upgrade_frame(datagram)) {
		handle_upgrade(datagram);
		return;
	}
	// A command with no entry in the table gets no answer.
	if (auto reply = replies_.reply_to(command_name(datagram)))
		outbox_->post(reply_datagram(reply->code, reply->payload), reply->delay);
}

void WifiSim::handle_upgrade(const std::string &datagram)
{
	UpgradeStep step;
	std::string image;
	{
		// The image is copied under the lock, so the slow file write below holds up no reader. The
		// lock ends before record(), which takes it again.
		std::lock_guard lock(mutex_);
		step = upgrade_.feed(datagram);
		if (step.finished)
			image = upgrade_.image();
	}
	if (step.error)
		record(Direction::Note, "protocol error: " + *step.error);
	if (!step.finished)
		return;
	const UpgradeReport &report = *step.finished;
	// The file is complete before anyone waiting for the report sees it.
	if (!options_.upgrade_out.empty())
		write_image(image);
	{
		std::lock_guard lock(mutex_);
		upgrades_.push_back(report);
	}
	// Besides logging, this wakes wait_for_upgrade(), so it must follow the push above.
	record(Direction::Note, "upgrade frames " + std::to_string(report.frames) + " bytes " +
	                                std::to_string(report.bytes) + " sha256 " + report.sha256 +
	                                " protocol errors " +
	                                std::to_string(report.protocol_errors));
}

void WifiSim::write_image(const std::string &image)
{
	std::ofstream out(options_.upgrade_out, std::ios::binary | std::ios::trunc);
	out << image;
	// Closing flushes the last bytes, so the check below also catches a late write error. A
	// failure is only noted; the report is still published.
	out.close();
	if (!out)
		record(Direction::Note, "upgrade image not written to " + options_.upgrade_out +
		                                ": " + std::strerror(errno));
}

// The log takes a copy, and the callback gets the local event with the lock released, so it may
// call events() or the other readers.
void WifiSim::record(Direction direction, std::string bytes)
{
	SimEvent event{std::chrono::steady_clock::now(), direction, std::move(bytes)};
	{
		std::lock_guard lock(mutex_);
		events_.push_back(event);
		if (direction == Direction::Received)
			received_count_++;
	}
	changed_.notify_all();
	// Whoever sees the live line and asks for the log at once finds the event in it.
	if (options_.on_event)
		options_.on_event(event);
}

void WifiSim::inject(std::string bytes, std::chrono::milliseconds delay)
{
	outbox_->post(std::move(bytes), delay);
}

void WifiSim::push(signed char code, const std::string &payload, std::chrono::milliseconds delay)
{
	inject(reply_datagram(code, payload), delay);
}

std::vector<SimEvent> WifiSim::events() const
{
	std::lock_guard lock(mutex_);
	return events_;
}

namespace {

std::vector<std::string> texts_of(const std::vector<SimEvent> &events, Direction direction)
{
	std::vector<std::string> texts;
	for (const auto &event : events)
		if (event.direction == direction)
			texts.push_back(event.bytes);
	return texts;
}

} // namespace

// Filters a copy of the log, so the lock is held only while copying.
std::vector<std::string> WifiSim::received() const
{
	return texts_of(events(), Direction::Received);
}

std::vector<std::string> WifiSim::notes() const
{
	return texts_of(events(), Direction::Note);
}

std::vector<UpgradeReport> WifiSim::upgrades() const
{
	std::lock_guard lock(mutex_);
	return upgrades_;
}

std::string WifiSim::upgrade_image() const
{
	std::lock_guard lock(mutex_);
	return upgrade_.image();
}

// DONE runs with the mutex held and must not call events(), received() or other members that lock
// it. It is tested once before waiting and again at the timeout.
bool WifiSim::wait_for(const std::function<bool(const std::vector<SimEvent> &)> &done,
                       std::chrono::milliseconds timeout) const
{
	std::unique_lock lock(mutex_);
	return changed_.wait_for(lock, timeout, [&] { return done(events_); });
}

bool WifiSim::wait_for_received(size_t count, std::chrono::milliseconds timeout) const
{
	return wait_for(
	        [this, count](const std::vector<SimEvent> &) { return received_count_ >= count; },
	        timeout);
}

std::optional<UpgradeReport> WifiSim::wait_for_upgrade(size_t count,
                                                       std::chrono::milliseconds timeout) const
{
	if (count == 0 ||
	    !wait_for([this,
	               count](const std::vector<SimEvent> &) { return upgrades_.size() >= count; },
	              timeout))
		return std::nullopt;
	// The lock was released in between, but reports are never removed, so the index is still
	// valid.
	std::lock_guard lock(mutex_);
	return upgrades_[count - 1];
}

} // namespace wifisim

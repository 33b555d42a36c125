#include "tools/wifisim/wifisim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <fstream>

#include "tools/wifisim/ports.h"

namespace wifisim {

namespace {

// Large enough for a whole unpaced 4 MiB upgrade in flight.
constexpr int kLargeReceiveBuffer = 64 << 20;
constexpr size_t kLargestDatagram = 65536;

} // namespace

std::string command_name(const std::string &datagram)
{
	return datagram.substr(0, datagram.find("||"));
}

WifiSim::WifiSim(Options options)
        : options_(std::move(options)),
          outbox_(std::make_unique<Outbox>(
                  [this](const std::string &datagram) { record(Direction::Sent, datagram); }))
{}

WifiSim::~WifiSim()
{
	if (receiver_.joinable()) {
		const uint64_t one = 1;
		if (write(wake_.get(), &one, sizeof one) == sizeof one)
			receiver_.join();
		else
			receiver_.detach();
	}
}

bool WifiSim::start()
{
	if (receiver_.joinable())
		return false;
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
	socklen_t size_length = sizeof receive_buffer_size_;
	getsockopt(command_socket.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer_size_,
	           &size_length);

	sockaddr_in local{};
	local.sin_family = AF_INET;
	local.sin_port = htons(kCommandPort);
	local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (bind(command_socket.get(), reinterpret_cast<const sockaddr *>(&local), sizeof local) !=
	    0)
		return false;
	socket_ = std::move(command_socket);
	wake_ = std::move(wake);
	record(Direction::Note,
	       "receive buffer " + std::to_string(receive_buffer_size_) + " bytes");
	receiver_ = std::thread(&WifiSim::receive_loop, this);
	return true;
}

void WifiSim::receive_loop()
{
	std::string datagram(kLargestDatagram, '\0');
	pollfd watched[] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
	for (;;) {
		if (poll(watched, 2, -1) < 0)
			continue;
		if (watched[1].revents != 0)
			return;
		const ssize_t count = recv(socket_.get(), datagram.data(), datagram.size(), 0);
		if (count >= 0)
			handle(datagram.substr(0, static_cast<size_t>(count)));
	}
}

void WifiSim::handle(const std::string &datagram)
{
	record(Direction::Received, datagram);
	if (UpgradeAssembler::is_upgrade_frame(datagram)) {
		handle_upgrade(datagram);
		return;
	}
	if (auto reply = replies_.reply_to(command_name(datagram)))
		outbox_->post(reply_datagram(reply->code, reply->payload), reply->delay);
}

void WifiSim::handle_upgrade(const std::string &datagram)
{
	UpgradeStep step;
	std::string image;
	{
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
		std::ofstream(options_.upgrade_out, std::ios::binary | std::ios::trunc) << image;
	{
		std::lock_guard lock(mutex_);
		upgrades_.push_back(report);
	}
	record(Direction::Note, "upgrade frames " + std::to_string(report.frames) + " bytes " +
	                                std::to_string(report.bytes) + " sha256 " + report.sha256 +
	                                " protocol errors " +
	                                std::to_string(report.protocol_errors));
}

void WifiSim::record(Direction direction, std::string bytes)
{
	{
		std::lock_guard lock(mutex_);
		events_.push_back({std::chrono::steady_clock::now(), direction, std::move(bytes)});
		if (direction == Direction::Received)
			received_count_++;
	}
	changed_.notify_all();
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
	std::lock_guard lock(mutex_);
	return upgrades_[count - 1];
}

} // namespace wifisim

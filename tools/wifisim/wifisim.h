// The stand-in for the Wi-Fi relay and chip: receives the program's commands on 127.0.0.1:8822,
// answers them on 127.0.0.1:8823 from a reply table, sends timed pushes and raw datagrams, and
// rebuilds firmware upgrades. Everything it sees and does goes into an event log.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/stoppable_thread.h"
#include "platform/unique_fd.h"
#include "tools/wifisim/outbox.h"
#include "tools/wifisim/reply_table.h"
#include "tools/wifisim/upgrade_assembler.h"

namespace wifisim {

enum class Direction { Received, Sent, Note };

struct SimEvent {
	std::chrono::steady_clock::time_point when;
	Direction direction;
	std::string bytes; // the datagram, or the note's text
};

struct Options {
	// Keep the kernel's default socket receive buffer instead of asking for a large one.
	bool default_receive_buffer = false;
	// Where each finished upgrade image is written; empty: kept in memory only.
	std::string upgrade_out;
	// A relay kept off the CPU: after the STALL_AT-th datagram (1 for the first; 0 never) it
	// reads nothing for STALL_FOR.
	size_t stall_at = 0;
	std::chrono::milliseconds stall_for{0};
	// Lets sockets bound to 0.0.0.0 on the command port beside the relay (SO_REUSEADDR on
	// both), as other programs on a camera may hold.
	bool share_port = false;
	// Called with each event as it is logged, in the thread that logs it.
	std::function<void(const SimEvent &)> on_event;
};

class WifiSim {
public:
	explicit WifiSim(Options options = {});
	~WifiSim();
	WifiSim(const WifiSim &) = delete;
	WifiSim &operator=(const WifiSim &) = delete;

	// Binds the command port and starts answering; false (errno set) when the port is taken or
	// no thread can be started.
	bool start();

	ReplyTable &replies() { return replies_; }
	// Sends BYTES to the program unchanged after DELAY.
	void inject(std::string bytes, std::chrono::milliseconds delay = {});
	// Sends a reply datagram of CODE and PAYLOAD after DELAY, unasked.
	void push(signed char code, const std::string &payload,
	          std::chrono::milliseconds delay = {});

	std::vector<SimEvent> events() const;
	std::vector<std::string> received() const;
	std::vector<std::string> notes() const;
	int receive_buffer_size() const { return receive_buffer_size_; }
	// Datagrams the kernel dropped at the relay's socket because its buffer was full, as of the
	// last datagram read.
	uint32_t kernel_drops() const { return kernel_drops_.load(); }
	bool counts_kernel_drops() const { return counts_kernel_drops_; }
	// Reports of the upgrades finished so far, oldest first.
	std::vector<UpgradeReport> upgrades() const;
	std::string upgrade_image() const;

	// Waits until DONE holds for the event log, or TIMEOUT passes; true when it held.
	bool wait_for(const std::function<bool(const std::vector<SimEvent> &)> &done,
	              std::chrono::milliseconds timeout) const;
	bool wait_for_received(size_t count, std::chrono::milliseconds timeout) const;
	// Waits for the COUNT-th finished upgrade (1 for the first) and returns its report.
	std::optional<UpgradeReport> wait_for_upgrade(size_t count,
	                                              std::chrono::milliseconds timeout) const;

private:
	void receive_loop(plat::StoppableThread &self);
	std::optional<std::string> receive();
	void write_image(const std::string &image);
	void handle(const std::string &datagram);
	void handle_upgrade(const std::string &datagram);
	void record(Direction direction, std::string bytes);

	Options options_;
	ReplyTable replies_;
	plat::UniqueFd socket_;
	plat::UniqueFd wake_;
	int receive_buffer_size_ = 0;
	std::atomic<uint32_t> kernel_drops_{0};
	bool counts_kernel_drops_ = false;

	mutable std::mutex mutex_;
	mutable std::condition_variable changed_;
	std::vector<SimEvent> events_;
	size_t received_count_ = 0;
	UpgradeAssembler upgrade_;
	std::vector<UpgradeReport> upgrades_;

	std::unique_ptr<Outbox> outbox_;
	// Declared last: stopped before what it uses goes away.
	plat::StoppableThread receiver_;
};

// The command name of a command text: everything before its first "||".
std::string command_name(const std::string &datagram);

} // namespace wifisim

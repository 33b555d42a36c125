// What the kernel holds for the relay's socket (the one the program's datagrams to the command
// port reach): how much of its receive buffer is taken, the buffer's size, and how many datagrams
// it dropped because the buffer was full. Read through the socket-diagnostics netlink interface,
// or from the kernel's UDP tables under /proc when that is not available; neither needs
// privileges.
#pragma once

#include <cstdint>
#include <optional>

namespace qv {

struct RelayQueue {
	uint64_t inode = 0;             // the socket's identity: a restarted relay has a new one
	uint64_t queued = 0;            // bytes charged to its receive buffer
	std::optional<uint64_t> buffer; // the receive buffer's size, when the source tells it
	uint64_t drops = 0;             // datagrams dropped at the socket since it was made
};

enum class RelayQueueRead {
	found,
	absent,     // no socket takes the program's datagrams to the command port
	ambiguous,  // several sockets have the same claim on them: the kernel picks one
	unreadable, // neither source can be read
};

struct RelayQueueResult {
	RelayQueueRead read = RelayQueueRead::unreadable;
	RelayQueue queue;
};

// Looks up the socket the kernel delivers the program's datagrams for 127.0.0.1 and the command
// port to, as its own lookup ranks them: one bound to 127.0.0.1, else to ::ffff:127.0.0.1, else
// to 0.0.0.0, else to [::] taking IPv4 too. Sockets bound to other addresses, IPv6-only ones and
// connected ones never get those datagrams, whatever their port.
RelayQueueResult read_relay_queue();

// Test seam: the sources that count as readable.
enum class RelayQueueSources {
	both,
	proc_tables, // the netlink interface counts as unreadable
	none,
};
void hichannel_set_relay_queue_sources(RelayQueueSources sources);

} // namespace qv

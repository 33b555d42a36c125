// Which socket on the command port the kernel delivers the program's datagrams for 127.0.0.1 to,
// told from the sockets' bound addresses the way the kernel's UDP lookup ranks them.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "app/wifi/relay_queue.h"

namespace qv {

// How surely a socket gets those datagrams, weakest first. The lookup scores an IPv4 socket above
// an IPv6 one and a socket bound to the destination address above both: 127.0.0.1 (6),
// ::ffff:127.0.0.1 (5), 0.0.0.0 (2), [::] without IPV6_V6ONLY (1).
enum class Claim { none, ipv6_any, ipv4_any, ipv6_mapped_loopback, ipv4_loopback };

// BOUND in network order. A connected socket takes only its peer's datagrams.
Claim ipv4_claim(uint32_t bound, bool connected);
Claim ipv6_claim(const in6_addr &bound, bool connected, bool v6only);

// One socket on the command port as a source describes it.
struct PortSocket {
	Claim claim = Claim::none;
	RelayQueue queue;
};

// The socket with the strongest claim, unless another one shares it: the kernel then picks one by
// a hash of the sender, and which one cannot be told from outside.
class RelaySocketChoice {
public:
	void offer(const PortSocket &candidate);
	// Found, absent (no claim at all) or ambiguous.
	RelayQueueResult result() const;

private:
	PortSocket best_;
	bool shared_ = false;
};

} // namespace qv

/*
 * Ranks each socket's bound address as a Claim and keeps the strongest one offered, so candidates
 * may come in any order and result() is asked after the last.
 */
#include "app/wifi/relay_socket_choice.h"

#include <arpa/inet.h>

#include <cstring>

namespace qv {

Claim ipv4_claim(uint32_t bound, bool connected)
{
	if (connected)
		return Claim::none;
	if (bound == htonl(INADDR_LOOPBACK))
		return Claim::ipv4_loopback;
	return bound == htonl(INADDR_ANY) ? Claim::ipv4_any : Claim::none;
}

Claim ipv6_claim(const in6_addr &bound, bool connected, bool v6only)
{
	if (connected)
		return Claim::none;
	if (IN6_IS_ADDR_V4MAPPED(&bound)) {
		uint32_t mapped;
		// The IPv4 address is the last four of the sixteen bytes, already in network order.
		std::memcpy(&mapped, bound.s6_addr + 12, sizeof mapped);
		return mapped == htonl(INADDR_LOOPBACK) ? Claim::ipv6_mapped_loopback : Claim::none;
	}
	return IN6_IS_ADDR_UNSPECIFIED(&bound) && !v6only ? Claim::ipv6_any : Claim::none;
}

void RelaySocketChoice::offer(const PortSocket &candidate)
{
	if (candidate.claim == Claim::none || candidate.claim < best_.claim)
		return;
	if (candidate.claim == best_.claim) {
		shared_ = true;
		return;
	}
	best_ = candidate;
	shared_ = false;
}

RelayQueueResult RelaySocketChoice::result() const
{
	if (best_.claim == Claim::none)
		return {RelayQueueRead::absent, {}};
	if (shared_)
		return {RelayQueueRead::ambiguous, {}};
	return {RelayQueueRead::found, best_.queue};
}

} // namespace qv

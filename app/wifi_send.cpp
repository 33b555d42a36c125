/*
 * Sends each command to the relay's loopback port from a socket of its own, calling through a
 * function pointer that can be replaced at run time.
 */
#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/wifi_ports.h"
#include "app/wifi_send.h"
#include "platform/unique_fd.h"

namespace {

// Atomic, so the sender can be swapped while another thread is sending.
std::atomic<WifiDatagramSender> datagram_sender{::sendto};

} // namespace

void hichannel_set_datagram_sender(WifiDatagramSender sender)
{
	datagram_sender.store(sender ? sender : ::sendto);
}

int hichannel_send(const void *data, int len)
{
	// Zero length passes and gives an empty datagram; a negative one would turn huge when cast to
	// size_t.
	if (!data || len < 0)
		return -1;
	plat::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	if (!fd.valid()) {
		printf("socket is error:%s\n", strerror(errno));
		return -1;
	}
	sockaddr_in relay{};
	relay.sin_family = AF_INET;
	relay.sin_port = htons(kWifiCommandPort);
	inet_pton(AF_INET, kWifiRelayAddress, &relay.sin_addr);
	// Never blocks: a datagram the kernel cannot queue at once is reported, not waited for.
	if (datagram_sender.load()(fd.get(), data, static_cast<size_t>(len), MSG_DONTWAIT,
	                           reinterpret_cast<const sockaddr *>(&relay), sizeof relay) < 0) {
		printf("SAMPLE_CLIENT: sendto error:%s\n", strerror(errno));
		return -1;
	}
	return 0;
}

#include "app/wifi/wifi_send.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/wifi/wifi_ports.h"
#include "platform/unique_fd.h"

namespace qv {

namespace {

std::atomic<WifiDatagramSender> datagram_sender{::send};

// The error the kernel recorded on FD since the send: on loopback a relay that is not listening
// answers the datagram at once with "port unreachable", which lands here as ECONNREFUSED. A
// non-blocking peek hands it back as the call's own error, the one form every kernel interface
// (and an emulator's translation of it) reports as an errno.
int pending_error(int fd)
{
	char byte;
	if (recv(fd, &byte, 0, MSG_PEEK | MSG_DONTWAIT) >= 0 || errno == EAGAIN ||
	    errno == EWOULDBLOCK)
		return 0;
	return errno;
}

} // namespace

void hichannel_set_datagram_sender(WifiDatagramSender sender)
{
	datagram_sender.store(sender ? sender : ::send);
}

int wifi_send_datagram(const void *data, size_t len)
{
	plat::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	if (!fd.valid()) {
		const int error = errno;
		printf("socket is error:%s\n", strerror(error));
		return error;
	}
	sockaddr_in relay{};
	relay.sin_family = AF_INET;
	relay.sin_port = htons(kWifiCommandPort);
	inet_pton(AF_INET, kWifiRelayAddress, &relay.sin_addr);
	int error = 0;
	if (connect(fd.get(), reinterpret_cast<const sockaddr *>(&relay), sizeof relay) != 0)
		error = errno;
	// Never blocks: a datagram the kernel cannot queue at once is reported, not waited for.
	else if (datagram_sender.load()(fd.get(), data, len, MSG_DONTWAIT) < 0)
		error = errno;
	else
		error = pending_error(fd.get());
	if (error)
		printf("SAMPLE_CLIENT: sendto error:%s\n", strerror(error));
	return error;
}

int hichannel_send(const void *data, int len)
{
	if (!data || len < 0)
		return -1;
	return wifi_send_datagram(data, static_cast<size_t>(len)) == 0 ? 0 : -1;
}

} // namespace qv

#include "app/wifi/relay_queue.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/wifi/wifi_ports.h"
#include "platform/unique_fd.h"

namespace qv {

namespace {

std::atomic<bool> forced_unreadable{false};

RelayQueueResult unreadable()
{
	return {RelayQueueRead::unreadable, {}};
}

RelayQueueResult absent()
{
	return {RelayQueueRead::absent, {}};
}

// The socket of one dump message, when it is bound to the command port and carries its memory
// figures.
std::optional<RelayQueue> relay_queue_of(const nlmsghdr *message)
{
	const auto *diag = static_cast<const inet_diag_msg *>(NLMSG_DATA(message));
	if (ntohs(diag->id.idiag_sport) != kWifiCommandPort)
		return std::nullopt;
	int length = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof *diag));
	for (auto *attribute = reinterpret_cast<const rtattr *>(diag + 1);
	     RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
		if (attribute->rta_type != INET_DIAG_SKMEMINFO ||
		    RTA_PAYLOAD(attribute) < sizeof(uint32_t) * (SK_MEMINFO_DROPS + 1))
			continue;
		const auto *memory = static_cast<const uint32_t *>(RTA_DATA(attribute));
		return RelayQueue{diag->idiag_inode, memory[SK_MEMINFO_RMEM_ALLOC],
		                  memory[SK_MEMINFO_RCVBUF], memory[SK_MEMINFO_DROPS]};
	}
	return std::nullopt;
}

// One dump of the UDP sockets of FAMILY bound to the command port, with their memory figures.
RelayQueueResult query_sock_diag(uint8_t family)
{
	plat::UniqueFd diag(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
	if (!diag.valid())
		return unreadable();
	struct {
		nlmsghdr header;
		inet_diag_req_v2 request;
	} dump{};
	dump.header.nlmsg_len = sizeof dump;
	dump.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
	dump.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
	dump.request.sdiag_family = family;
	dump.request.sdiag_protocol = IPPROTO_UDP;
	dump.request.idiag_ext = 1 << (INET_DIAG_SKMEMINFO - 1);
	dump.request.idiag_states = ~0u;
	dump.request.id.idiag_sport = htons(kWifiCommandPort);
	sockaddr_nl kernel{};
	kernel.nl_family = AF_NETLINK;
	if (sendto(diag.get(), &dump, sizeof dump, 0, reinterpret_cast<const sockaddr *>(&kernel),
	           sizeof kernel) != static_cast<ssize_t>(sizeof dump))
		return unreadable();

	RelayQueueResult result = absent();
	alignas(nlmsghdr) char buf[16384];
	for (;;) {
		const ssize_t received = recv(diag.get(), buf, sizeof buf, 0);
		if (received < 0 && errno == EINTR)
			continue;
		if (received <= 0)
			return unreadable();
		const size_t length = static_cast<size_t>(received);
		for (size_t offset = 0; offset + sizeof(nlmsghdr) <= length;) {
			const auto *message = reinterpret_cast<const nlmsghdr *>(buf + offset);
			if (message->nlmsg_len < sizeof(nlmsghdr) ||
			    message->nlmsg_len > length - offset)
				return unreadable();
			offset += NLMSG_ALIGN(message->nlmsg_len);
			if (message->nlmsg_type == NLMSG_DONE)
				return result;
			if (message->nlmsg_type == NLMSG_ERROR)
				return unreadable();
			if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
			    result.read == RelayQueueRead::found)
				continue;
			if (auto queue = relay_queue_of(message))
				result = {RelayQueueRead::found, *queue};
		}
	}
}

template <class Number>
bool parse_number(std::string_view text, Number &value, int base)
{
	const auto [end, error] =
	        std::from_chars(text.data(), text.data() + text.size(), value, base);
	return error == std::errc() && end == text.data() + text.size();
}

// One line of /proc/net/udp or udp6: "sl local rem st tx:rx tr:when retrnsmt uid timeout inode
// ref pointer drops", addresses and queues in hex.
std::optional<RelayQueue> relay_queue_of(const std::string &line)
{
	std::istringstream in(line);
	std::vector<std::string> fields;
	for (std::string field; in >> field;)
		fields.push_back(field);
	if (fields.size() < 13)
		return std::nullopt;
	const std::string_view local = fields[1];
	const std::string_view queues = fields[4];
	const size_t port_at = local.rfind(':');
	const size_t rx_at = queues.find(':');
	unsigned port = 0;
	RelayQueue queue;
	if (port_at == std::string_view::npos || rx_at == std::string_view::npos ||
	    !parse_number(local.substr(port_at + 1), port, 16) || port != kWifiCommandPort ||
	    !parse_number(queues.substr(rx_at + 1), queue.queued, 16) ||
	    !parse_number(std::string_view(fields[9]), queue.inode, 10) ||
	    !parse_number(std::string_view(fields[12]), queue.drops, 10))
		return std::nullopt;
	return queue;
}

RelayQueueResult query_proc(uint8_t family)
{
	// The kernel's own tables: the fixed-path root does not apply.
	std::ifstream table(family == AF_INET ? "/proc/net/udp" : "/proc/net/udp6");
	std::string line;
	if (!table || !std::getline(table, line))
		return unreadable();
	while (std::getline(table, line))
		if (auto queue = relay_queue_of(line))
			return {RelayQueueRead::found, *queue};
	return absent();
}

// IPv4 first, then IPv6: a socket bound to [::] takes the relay's IPv4 datagrams too.
RelayQueueResult look_up(RelayQueueResult (*query)(uint8_t family))
{
	RelayQueueResult result = absent();
	for (const uint8_t family : {uint8_t{AF_INET}, uint8_t{AF_INET6}}) {
		result = query(family);
		if (result.read != RelayQueueRead::absent)
			return result;
	}
	return result;
}

} // namespace

RelayQueueResult read_relay_queue()
{
	if (forced_unreadable.load())
		return unreadable();
	const RelayQueueResult result = look_up(query_sock_diag);
	if (result.read != RelayQueueRead::unreadable)
		return result;
	return look_up(query_proc);
}

void hichannel_set_relay_queue_unreadable(bool unreadable)
{
	forced_unreadable.store(unreadable);
}

} // namespace qv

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
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/wifi/relay_socket_choice.h"
#include "app/wifi/wifi_ports.h"
#include "platform/unique_fd.h"

namespace qv {

namespace {

std::atomic<RelayQueueSources> readable_sources{RelayQueueSources::both};

RelayQueueResult unreadable()
{
	return {RelayQueueRead::unreadable, {}};
}

// One socket of a dump message with its memory figures; none when they are missing.
std::optional<PortSocket> port_socket_of(const nlmsghdr *message)
{
	const auto *diag = static_cast<const inet_diag_msg *>(NLMSG_DATA(message));
	std::optional<RelayQueue> queue;
	// An IPv6 socket whose record does not say otherwise takes IPv4 too, as the kernel's
	// default has it.
	bool v6only = false;
	int length = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof *diag));
	for (auto *attribute = reinterpret_cast<const rtattr *>(diag + 1);
	     RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
		if (attribute->rta_type == INET_DIAG_SKV6ONLY &&
		    RTA_PAYLOAD(attribute) >= sizeof(uint8_t))
			v6only = *static_cast<const uint8_t *>(RTA_DATA(attribute)) != 0;
		if (attribute->rta_type != INET_DIAG_SKMEMINFO ||
		    RTA_PAYLOAD(attribute) < sizeof(uint32_t) * (SK_MEMINFO_DROPS + 1))
			continue;
		const auto *memory = static_cast<const uint32_t *>(RTA_DATA(attribute));
		queue = RelayQueue{diag->idiag_inode, memory[SK_MEMINFO_RMEM_ALLOC],
		                   memory[SK_MEMINFO_RCVBUF], memory[SK_MEMINFO_DROPS]};
	}
	if (!queue)
		return std::nullopt;
	const bool connected = diag->id.idiag_dport != 0;
	if (diag->idiag_family == AF_INET)
		return PortSocket{ipv4_claim(diag->id.idiag_src[0], connected), *queue};
	in6_addr bound;
	std::memcpy(&bound, diag->id.idiag_src, sizeof bound);
	return PortSocket{ipv6_claim(bound, connected, v6only), *queue};
}

// Offers every UDP socket of FAMILY on the command port to CHOICE, from one dump; false when the
// dump cannot be read.
bool query_sock_diag(uint8_t family, RelaySocketChoice &choice)
{
	plat::UniqueFd diag(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
	if (!diag.valid())
		return false;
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
		return false;

	alignas(nlmsghdr) char buf[16384];
	for (;;) {
		const ssize_t received = recv(diag.get(), buf, sizeof buf, 0);
		if (received < 0 && errno == EINTR)
			continue;
		if (received <= 0)
			return false;
		const size_t length = static_cast<size_t>(received);
		for (size_t offset = 0; offset + sizeof(nlmsghdr) <= length;) {
			const auto *message = reinterpret_cast<const nlmsghdr *>(buf + offset);
			if (message->nlmsg_len < sizeof(nlmsghdr) ||
			    message->nlmsg_len > length - offset)
				return false;
			offset += NLMSG_ALIGN(message->nlmsg_len);
			if (message->nlmsg_type == NLMSG_DONE)
				return true;
			if (message->nlmsg_type == NLMSG_ERROR) {
				// A kernel built without IPv6 has no such sockets to tell of.
				const auto *error =
				        static_cast<const nlmsgerr *>(NLMSG_DATA(message));
				return family == AF_INET6 && error->error == -ENOENT;
			}
			if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY)
				continue;
			if (auto candidate = port_socket_of(message))
				choice.offer(*candidate);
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

// An address:port field of the /proc tables: each 32-bit word of the address as the kernel
// holds it (network order) printed as a number in hex, then the port in hex.
bool parse_endpoint(std::string_view text, void *address, size_t address_size, unsigned &port)
{
	const size_t port_at = text.find(':');
	if (port_at != address_size * 2 || !parse_number(text.substr(port_at + 1), port, 16))
		return false;
	for (size_t word = 0; word < address_size / 4; word++) {
		uint32_t value = 0;
		if (!parse_number(text.substr(word * 8, 8), value, 16))
			return false;
		std::memcpy(static_cast<char *>(address) + word * 4, &value, sizeof value);
	}
	return true;
}

// One line of /proc/net/udp or udp6: "sl local rem st tx:rx tr:when retrnsmt uid timeout inode
// ref pointer drops", addresses and queues in hex. The tables do not tell IPv6-only sockets, so a
// [::] socket is taken to take IPv4 too, as the kernel's default has it.
std::optional<PortSocket> port_socket_of(const std::string &line, uint8_t family)
{
	std::istringstream in(line);
	std::vector<std::string> fields;
	for (std::string field; in >> field;)
		fields.push_back(field);
	if (fields.size() < 13)
		return std::nullopt;
	in6_addr local{}, remote{};
	const size_t address_size = family == AF_INET ? sizeof(in_addr) : sizeof(in6_addr);
	unsigned port = 0, remote_port = 0;
	const std::string_view queues = fields[4];
	const size_t rx_at = queues.find(':');
	PortSocket candidate;
	if (!parse_endpoint(fields[1], &local, address_size, port) || port != kWifiCommandPort ||
	    !parse_endpoint(fields[2], &remote, address_size, remote_port) ||
	    rx_at == std::string_view::npos ||
	    !parse_number(queues.substr(rx_at + 1), candidate.queue.queued, 16) ||
	    !parse_number(std::string_view(fields[9]), candidate.queue.inode, 10) ||
	    !parse_number(std::string_view(fields[12]), candidate.queue.drops, 10))
		return std::nullopt;
	const bool connected = remote_port != 0;
	if (family == AF_INET) {
		uint32_t bound;
		std::memcpy(&bound, &local, sizeof bound);
		candidate.claim = ipv4_claim(bound, connected);
	} else {
		candidate.claim = ipv6_claim(local, connected, false);
	}
	return candidate;
}

bool query_proc(uint8_t family, RelaySocketChoice &choice)
{
	// The kernel's own tables: the fixed-path root does not apply.
	std::ifstream table(family == AF_INET ? "/proc/net/udp" : "/proc/net/udp6");
	std::string line;
	if (!table || !std::getline(table, line))
		// A kernel built without IPv6 has no udp6 table and no such sockets.
		return family == AF_INET6 && !table.is_open();
	while (std::getline(table, line))
		if (auto candidate = port_socket_of(line, family))
			choice.offer(*candidate);
	return true;
}

// Both families: a socket bound to [::] takes the relay's IPv4 datagrams too.
RelayQueueResult look_up(bool (*query)(uint8_t family, RelaySocketChoice &choice))
{
	RelaySocketChoice choice;
	for (const uint8_t family : {uint8_t{AF_INET}, uint8_t{AF_INET6}})
		if (!query(family, choice))
			return unreadable();
	return choice.result();
}

} // namespace

RelayQueueResult read_relay_queue()
{
	const RelayQueueSources sources = readable_sources.load();
	if (sources == RelayQueueSources::none)
		return unreadable();
	if (sources == RelayQueueSources::both) {
		const RelayQueueResult result = look_up(query_sock_diag);
		if (result.read != RelayQueueRead::unreadable)
			return result;
	}
	return look_up(query_proc);
}

void hichannel_set_relay_queue_sources(RelayQueueSources sources)
{
	readable_sources.store(sources);
}

} // namespace qv

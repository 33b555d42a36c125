#include "app/wifi/wifi_reply_handlers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/wifi/wifi_reply_parse.h"
#include "app/wifi/wifi_reply_state.h"

namespace qv {

namespace {

enum ReplyCode : signed char {
	kReplyEvent = 3,
	kReplyTime = 9,
	kReplyNetstat = 10,
	kReplySysstat = 14,
	kReplyNetcfg = 17,
	kReplyVersion = 18,
};

// Longest event and time replies, code byte included.
constexpr int kEventReplyMax = 8;
constexpr int kTimeReplyMax = 16;
constexpr int kSysstatFieldSize = 64;

// The datagram's first LIMIT bytes as a terminated text; the copy has one byte more than the
// longest accepted reply, so a reply of exactly LIMIT bytes still ends in a NUL.
template <int Limit>
struct ShortReplyText {
	ShortReplyText(const char *buf, int len)
	{
		std::memcpy(text, buf, static_cast<size_t>(std::min(len, Limit)));
	}
	char text[Limit + 1] = {};
};

} // namespace

int host_cmd_get_event_handle(const char *buf, int len)
{
	if (len > kEventReplyMax) {
		printf("host_cmd_get_event_handle len=%d error\n", len);
		return -1;
	}
	const ShortReplyText<kEventReplyMax> copy(buf, len);
	int32_t event = 0;
	if (std::strstr(copy.text, "key"))
		event = 2;
	else if (std::strstr(copy.text, "pir"))
		event = 0x20;
	else if (std::strstr(copy.text, "net"))
		event = 0x10;
	hichannel_reply_state.event.store(event);
	return 0;
}

int host_cmd_get_time_handle(const char *buf, int len)
{
	if (len > kTimeReplyMax) {
		printf("host_cmd_get_time_handle len=%d error\n", len);
		return -1;
	}
	// The code byte 9 is a tab, which the conversion skips as leading white space.
	const ShortReplyText<kTimeReplyMax> copy(buf, len);
	hichannel_reply_state.time.store(wifi_reply_number(copy.text));
	return 0;
}

int host_cmd_get_netstat_handle(const char *buf, int len)
{
	const std::string_view payload(buf + 1, strnlen(buf + 1, static_cast<size_t>(len - 1)));
	int32_t netstat = 0;
	if (payload.find("connected") != std::string_view::npos)
		netstat = 1;
	else if (payload.find("disconnect") != std::string_view::npos)
		netstat = 2;
	hichannel_reply_state.netstat.store(netstat);
	return 0;
}

int host_cmd_get_sysstat_handle(const char *buf)
{
	std::atomic<int32_t> *const fields[] = {
	        &hichannel_reply_state.sysstat1, &hichannel_reply_state.sysstat2,
	        &hichannel_reply_state.sysstat3, &hichannel_reply_state.sysstat4};
	char field[kSysstatFieldSize];
	const char *rest = buf + 1;
	for (auto *target : fields) {
		rest = host_cmd_parse_arg(rest, field, sizeof field);
		if (!rest) {
			printf("%s parse error\n", "host_cmd_get_sysstat_handle");
			return -1;
		}
		const int32_t value = wifi_reply_number(field);
		// The first field only says whether something is set.
		target->store(target == fields[0] ? value != 0 : value);
	}
	return 0;
}

int host_cmd_get_netcfg_handle(const char *buf)
{
	const char *payload = buf + 1;
	printf("host_cmd_get_netcfg_handle buf=%s\n", payload);
	// While one configuration waits to be taken, a newer push is dropped.
	return wifi_netcfg_offer(payload) ? 0 : -1;
}

int host_cmd_get_version_handle(const char *buf)
{
	const char *payload = buf + 1;
	printf("host_cmd_get_version_handle %s\n", payload);
	wifi_version_store(payload);
	return 0;
}

void link_cust_rec_cb(const char *buf, int len)
{
	if (len <= 0) {
		printf("link_cust_rec_cb error len=%d\n", len);
		return;
	}
	switch (static_cast<signed char>(buf[0])) {
	case kReplyEvent:
		host_cmd_get_event_handle(buf, len);
		break;
	case kReplyTime:
		host_cmd_get_time_handle(buf, len);
		break;
	case kReplyNetstat:
		host_cmd_get_netstat_handle(buf, len);
		break;
	case kReplySysstat:
		host_cmd_get_sysstat_handle(buf);
		break;
	case kReplyNetcfg:
		host_cmd_get_netcfg_handle(buf);
		break;
	case kReplyVersion:
		host_cmd_get_version_handle(buf);
		break;
	default:
		break;
	}
}

} // namespace qv

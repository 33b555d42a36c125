// The Wi-Fi chip's commands that wait for no answer, and the system-status fields.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <thread>

#include "app/wifi/wifi_command.h"
#include "app/wifi/wifi_reply_state.h"
#include "qv_wifi.h"

namespace qv {

namespace {

constexpr size_t kNetCfgCommandSize = 256;
constexpr size_t kNumberCommandSize = 64;
constexpr int kGetIpLinkChecks = 10;
constexpr auto kGetIpLinkRetryGap = std::chrono::milliseconds(100);

} // namespace

} // namespace qv

using namespace qv;

int Qv_WifiSetNetCfg(const char *ssid, const char *password)
{
	if (!ssid || !password)
		return -1;
	wifi_send_formatted(kNetCfgCommandSize, "cmd_set_netcfg||%s||%s||", ssid, password);
	return 0;
}

int Qv_WifiSetSleep(void)
{
	wifi_send_text("cmd_set_sleep||");
	return 0;
}

int Qv_WifiSetTime(long seconds)
{
	wifi_send_formatted(kNumberCommandSize, "cmd_set_time||%ld||", seconds);
	return 0;
}

int Qv_WifiSetPir(int value)
{
	wifi_send_formatted(kNumberCommandSize, "cmd_set_pir||%d||", value);
	return 0;
}

int Qv_WifiSetPush(int value)
{
	wifi_send_formatted(kNumberCommandSize, "cmd_set_push||%d||", value);
	return 0;
}

int Qv_WifiSoftReboot(void)
{
	wifi_send_text("cmd_soft_reboot||");
	return 0;
}

int Qv_WifiHardReboot(void)
{
	wifi_send_text("cmd_hard_reboot||");
	return 0;
}

int Qv_WifiSetP2p(const char *text)
{
	if (!text)
		return -1;
	try {
		wifi_send_text(std::string("cmd_set_p2p||") + text);
	} catch (const std::bad_alloc &) {
		return -1;
	}
	return 0;
}

int Qv_WifiGetIp(void)
{
	for (int check = 0; check < kGetIpLinkChecks; check++) {
		if (Qv_WifiGetNetStat() == 1)
			break;
		std::this_thread::sleep_for(kGetIpLinkRetryGap);
	}
	// Asked whether or not the link came up; the address is not awaited.
	wifi_send_text("cmd_get_ip||");
	return 0;
}

int Qv_WifiGetSysStat(void)
{
	wifi_send_text("cmd_get_sysstat||");
	return 0;
}

int Qv_WifiSysStatGet1(void)
{
	return hichannel_reply_state.sysstat1.load();
}

int Qv_WifiSysStatGet2(void)
{
	return hichannel_reply_state.sysstat2.load();
}

int Qv_WifiSysStatGet3(void)
{
	return hichannel_reply_state.sysstat3.load();
}

int Qv_WifiSysStatGet4(void)
{
	// The chip may send the smallest 32-bit number, whose negation does not fit: held to the
	// largest.
	const int32_t field = hichannel_reply_state.sysstat4.load();
	return field == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max()
	                                                    : -field;
}

// Arbitrary datagrams from the reply port, handed to the dispatcher as the receive thread does;
// after each one the reply state must still hold only values a reply can give.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/wifi/wifi_receiver.h"
#include "app/wifi/wifi_reply_handlers.h"
#include "app/wifi/wifi_reply_state.h"
#include "qv_wifi.h"

namespace {

using namespace qv;

void require(bool holds, const char *what)
{
	if (holds)
		return;
	fprintf(stderr, "reply state broken: %s\n", what);
	abort();
}

// Only the getters that send nothing and wait for nothing: the fuzzer must not poll a chip.
void check_reply_state()
{
	const int32_t netstat = hichannel_reply_state.netstat.load();
	require(netstat == 0 || netstat == 1 || netstat == 2, "netstat");
	const int32_t event = hichannel_reply_state.event.load();
	require(event == 0 || event == 2 || event == 0x10 || event == 0x20, "event");
	const int sysstat1 = Qv_WifiSysStatGet1();
	require(sysstat1 == 0 || sysstat1 == 1, "sysstat1");
	Qv_WifiSysStatGet2();
	Qv_WifiSysStatGet3();
	Qv_WifiSysStatGet4();
	char version[kWifiVersionSize];
	wifi_version_copy(version);
	require(memchr(version, '\0', sizeof version) != nullptr, "version terminated");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > kWifiReplyMax)
		return 0;
	// The reply and its terminator in a buffer of exactly that size, the least the dispatcher
	// may be given, so any read past the terminator is caught.
	std::vector<char> buf(size + 1, '\0');
	std::memcpy(buf.data(), data, size);
	link_cust_rec_cb(buf.data(), static_cast<int>(size));
	check_reply_state();
	hichannel_take_netcfg();
	return 0;
}

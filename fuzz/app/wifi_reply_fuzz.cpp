// Arbitrary datagrams from the reply port, handed to the dispatcher as the receive thread does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/wifi_receiver.h"
#include "app/wifi_reply_handlers.h"
#include "app/wifi_reply_state.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	// The handlers print every reply; the fuzzer's speed should not go to the terminal.
	if (!freopen("/dev/null", "w", stdout))
		return 1;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > kWifiReplyMax)
		return 0;
	// The reply and its terminator in a buffer of exactly that size, the least the dispatcher
	// may be given, so any read past the terminator is caught.
	std::vector<char> buf(size + 1, '\0');
	std::memcpy(buf.data(), data, size);
	link_cust_rec_cb(buf.data(), static_cast<int>(size));
	hichannel_take_netcfg();
	return 0;
}

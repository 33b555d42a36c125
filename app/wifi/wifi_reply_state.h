// What the Wi-Fi chip last answered: written by the link's receive thread, read by the polling
// getters and the QR scan in the callers' threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct HichannelReplyState {
	std::atomic<int32_t> netstat{0};  // 1 connected, 2 disconnected, 0 unknown
	std::atomic<int32_t> event{0};    // 2 key, 0x20 PIR, 0x10 network, 0 none
	std::atomic<int32_t> sysstat1{0}; // reduced to 0 or 1
	std::atomic<int32_t> sysstat2{0};
	std::atomic<int32_t> sysstat3{0};
	std::atomic<int32_t> sysstat4{0};
	std::atomic<int32_t> time{0};
};

extern HichannelReplyState hichannel_reply_state;

// Clears the seven reply fields together, as the client library does at start-up.
void hichannel_reply_state_clear();

// The chip's firmware version: at most 31 characters, always terminated.
inline constexpr size_t kWifiVersionSize = 32;
void wifi_version_store(std::string_view payload);
void wifi_version_clear();
// Copies the version into OUT under the lock, so a reply arriving meanwhile never tears it.
void wifi_version_copy(char (&out)[kWifiVersionSize]);

// Makes TEXT the pending network configuration unless one is already pending; true if taken.
bool wifi_netcfg_offer(std::string_view text);
// Takes over the pending network configuration, leaving none pending.
std::optional<std::string> hichannel_take_netcfg();

} // namespace qv

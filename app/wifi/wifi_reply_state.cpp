/*
 * Holds the chip's last answers in three ways: numbers as separate atomics, the version text under
 * a mutex, and the network configuration as a heap string whose pointer is swapped atomically.
 * Offering fills the empty slot and taking empties it, so an accepted configuration is handed out
 * at most once.
 */
#include "app/wifi/wifi_reply_state.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace qv {

HichannelReplyState hichannel_reply_state;

namespace {

std::mutex version_mutex;
char version_text[kWifiVersionSize];

// Owned by whoever exchanges it out; published only once its copy is complete.
std::atomic<std::string *> pending_netcfg{nullptr};

} // namespace

void hichannel_reply_state_clear()
{
	for (auto *field : {&hichannel_reply_state.netstat, &hichannel_reply_state.event,
	                    &hichannel_reply_state.sysstat1, &hichannel_reply_state.sysstat2,
	                    &hichannel_reply_state.sysstat3, &hichannel_reply_state.sysstat4,
	                    &hichannel_reply_state.time})
		field->store(0);
}

void wifi_version_store(std::string_view payload)
{
	std::lock_guard lock(version_mutex);
	std::memset(version_text, 0, sizeof version_text);
	// The last byte stays zero: a 40-byte payload is cut to 31.
	std::memcpy(version_text, payload.data(), std::min(payload.size(), kWifiVersionSize - 1));
}

void wifi_version_clear()
{
	std::lock_guard lock(version_mutex);
	std::memset(version_text, 0, sizeof version_text);
}

void wifi_version_copy(char (&out)[kWifiVersionSize])
{
	std::lock_guard lock(version_mutex);
	std::memcpy(out, version_text, sizeof version_text);
}

bool wifi_netcfg_offer(std::string_view text)
{
	auto copy = std::make_unique<std::string>(text);
	std::string *none = nullptr;
	// The release half publishes the finished string to the thread that takes it; on failure the
	// unique_ptr frees the copy.
	if (!pending_netcfg.compare_exchange_strong(none, copy.get(), std::memory_order_acq_rel))
		return false;
	// The slot owns the string now.
	copy.release();
	return true;
}

std::optional<std::string> hichannel_take_netcfg()
{
	std::unique_ptr<std::string> taken(
	        pending_netcfg.exchange(nullptr, std::memory_order_acq_rel));
	if (!taken)
		return std::nullopt;
	return std::move(*taken);
}

} // namespace qv

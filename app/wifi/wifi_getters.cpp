// The getters that ask the Wi-Fi chip and poll the reply state for its answer.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <thread>

#include "app/wifi/wifi_command.h"
#include "app/wifi/wifi_reply_state.h"
#include "qv_wifi.h"

namespace qv {

namespace {

using std::chrono::milliseconds;

// How long a getter waits before its first look, and how many more looks it takes how far apart.
struct PollPlan {
	milliseconds first_wait;
	int further_checks;
	milliseconds interval;
};

constexpr PollPlan kNetStatPlan{milliseconds(100), 4, milliseconds(100)};
constexpr PollPlan kEventPlan{milliseconds(10), 10, milliseconds(10)};
constexpr PollPlan kTimePlan{milliseconds(10), 10, milliseconds(10)};
constexpr PollPlan kVersionPlan{milliseconds(100), 10, milliseconds(10)};

// A version shorter than this is taken as no answer.
constexpr size_t kVersionMinLength = 4;

// Sends COMMAND, then looks for an answer by PLAN; true once ANSWERED holds. The looks are due at
// fixed times from the send, so a late wake-up on a loaded machine does not push back the ones
// after it.
template <class Answered>
bool ask_and_poll(std::string_view command, const PollPlan &plan, Answered answered)
{
	const auto asked = std::chrono::steady_clock::now();
	wifi_send_text(command);
	for (int check = 0;; check++) {
		std::this_thread::sleep_until(asked + plan.first_wait + check * plan.interval);
		if (answered())
			return true;
		if (check == plan.further_checks)
			return false;
	}
}

// Clears FIELD, asks, and returns the field's non-zero answer or NO_ANSWER.
int32_t poll_field(std::atomic<int32_t> &field, std::string_view command, const PollPlan &plan,
                   int32_t no_answer)
{
	field.store(0);
	int32_t answer = 0;
	if (ask_and_poll(command, plan, [&] { return (answer = field.load()) != 0; }))
		return answer;
	return no_answer;
}

} // namespace

} // namespace qv

using namespace qv;

int Qv_WifiGetNetStat(void)
{
	return poll_field(hichannel_reply_state.netstat, "cmd_get_netstat||", kNetStatPlan, -1);
}

int Qv_WifiGetEvent(void)
{
	return poll_field(hichannel_reply_state.event, "cmd_get_event||", kEventPlan, 0);
}

int Qv_WifiGetTime(void)
{
	return poll_field(hichannel_reply_state.time, "cmd_get_time||", kTimePlan, -1);
}

const char *Qv_WifiGetVersion(void)
{
	// Written only here: the receive thread updates the shared version, never this copy.
	static char version[kWifiVersionSize];
	wifi_version_clear();
	const bool answered = ask_and_poll("cmd_get_version||", kVersionPlan, [] {
		wifi_version_copy(version);
		return std::strlen(version) >= kVersionMinLength;
	});
	return answered ? version : nullptr;
}

/*
 * Keeps the simulated chip's answers in a map guarded by a mutex, beside the fixed list of command
 * names that options are checked against. A command without an entry and one set to nullopt look
 * the same to reply_to: no answer.
 */
#include "tools/wifisim/reply_table.h"

#include <algorithm>

namespace wifisim {

// Six of the fifteen listed commands have an answer from the start; the others stay silent until
// set gives them one.
ReplyTable::ReplyTable()
        : replies_{
                  {"cmd_get_version", Reply{18, "ZW-1.0.3"}},
                  {"cmd_get_netstat", Reply{10, "connected"}},
                  {"cmd_get_event", Reply{3, "key"}},
                  {"cmd_get_time", Reply{9, "1617000000"}},
                  {"cmd_get_sysstat", Reply{14, "1||2||3||4||"}},
                  // The program has no handler for the address; the chip answers all the same.
                  {"cmd_get_ip", Reply{11, "192.168.4.2"}},
          }
{}

void ReplyTable::set(const std::string &command, Reply reply)
{
	std::lock_guard lock(mutex_);
	replies_[command] = std::move(reply);
}

void ReplyTable::silence(const std::string &command)
{
	std::lock_guard lock(mutex_);
	replies_[command] = std::nullopt;
}

std::optional<Reply> ReplyTable::reply_to(const std::string &command) const
{
	std::lock_guard lock(mutex_);
	auto found = replies_.find(command);
	if (found == replies_.end())
		return std::nullopt;
	// Returns a copy made under the lock, so a later set cannot change it in the caller's hands.
	return found->second;
}

std::span<const std::string_view> command_names()
{
	// Static, because the returned span points into the array after the call has ended.
	static constexpr std::string_view kCommands[] = {
	        "cmd_set_netcfg",  "cmd_get_ip",      "cmd_get_netstat",   "cmd_get_event",
	        "cmd_set_sleep",   "cmd_set_time",    "cmd_get_time",      "cmd_set_pir",
	        "cmd_set_push",    "cmd_get_sysstat", "cmd_set_p2p",       "cmd_soft_reboot",
	        "cmd_hard_reboot", "cmd_get_version", "cmd_set_keepalive",
	};
	return kCommands;
}

bool is_command_name(std::string_view name)
{
	return std::ranges::find(command_names(), name) != command_names().end();
}

std::string reply_datagram(signed char code, const std::string &payload)
{
	// Code 18 with "ZW-1.0.3" gives 9 bytes, the first 0x12; an empty payload leaves the code byte
	// alone.
	return std::string(1, static_cast<char>(code)) + payload;
}

} // namespace wifisim

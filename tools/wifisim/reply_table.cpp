#include "tools/wifisim/reply_table.h"

namespace wifisim {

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
	return found->second;
}

std::string reply_datagram(signed char code, const std::string &payload)
{
	return std::string(1, static_cast<char>(code)) + payload;
}

} // namespace wifisim

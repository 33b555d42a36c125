// What the simulated chip answers to each command, by command name ("cmd_get_version").
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wifisim {

struct Reply {
	signed char code = 0;
	std::string payload;
	std::chrono::milliseconds delay{0};
};

class ReplyTable {
public:
	// Starts with the chip's usual answers.
	ReplyTable();

	void set(const std::string &command, Reply reply);
	// The chip stays silent to COMMAND.
	void silence(const std::string &command);
	std::optional<Reply> reply_to(const std::string &command) const;

private:
	mutable std::mutex mutex_;
	std::map<std::string, std::optional<Reply>> replies_;
};

// The names of the commands the program sends to the chip ("cmd_get_version"), in no set order.
std::span<const std::string_view> command_names();
// True for one of those names.
bool is_command_name(std::string_view name);

// The datagram that carries REPLY: its code byte, then the payload.
std::string reply_datagram(signed char code, const std::string &payload);

} // namespace wifisim

/*
 * Builds a log line from a fixed-width head and the event's text, where datagram bytes go through
 * readable and a note's text stays as it is.
 */
#include "tools/wifisim/event_line.h"

#include <cstdio>

namespace wifisim {

namespace {

std::string readable(const std::string &bytes)
{
	constexpr size_t kShown = 48;
	std::string text;
	char escape[5];
	for (size_t i = 0; i < bytes.size() && i < kShown; i++) {
		const unsigned char byte = static_cast<unsigned char>(bytes[i]);
		// The backslash is escaped too, as \x5c, so an escape in the output cannot be mistaken for
		// text that was sent.
		if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
			text += static_cast<char>(byte);
		} else {
			snprintf(escape, sizeof escape, "\\x%02x", byte);
			text += escape;
		}
	}
	if (bytes.size() > kShown)
		text += "...";
	return text;
}

} // namespace

std::string event_line(const SimEvent &event, std::chrono::steady_clock::time_point start)
{
	const auto at = std::chrono::duration_cast<std::chrono::microseconds>(event.when - start);
	const char *direction = event.direction == Direction::Received ? "rx"
	                        : event.direction == Direction::Sent   ? "tx"
	                                                               : "note";
	const std::string shown =
	        event.direction == Direction::Note ? event.bytes : readable(event.bytes);
	char head[64];
	// The size is that of the whole datagram, so it still tells the true length when the text
	// after it was cut.
	snprintf(head, sizeof head, "%10lld us %-4s %5zu ", static_cast<long long>(at.count()),
	         direction, event.bytes.size());
	return head + shown;
}

} // namespace wifisim

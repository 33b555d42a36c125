/*
 * Hands command texts to hichannel_send, formatting them in a temporary buffer where needed.
 */
#include "app/wifi/wifi_command.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/wifi/wifi_send.h"

namespace qv {

int wifi_send_text(std::string_view text)
{
	return hichannel_send(text.data(), static_cast<int>(text.size()));
}

int wifi_send_formatted(size_t bound, const char *format, ...)
{
	std::vector<char> text(bound, '\0');
	va_list args;
	va_start(args, format);
	vsnprintf(text.data(), text.size(), format, args);
	va_end(args);
	// Measured in the buffer, because vsnprintf returns the uncut length when the text is cut.
	return wifi_send_text({text.data(), strnlen(text.data(), text.size())});
}

} // namespace qv

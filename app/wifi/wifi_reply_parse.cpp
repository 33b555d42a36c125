#include "app/wifi/wifi_reply_parse.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qv {

const char *host_cmd_parse_arg(const char *text, char *field, int size)
{
	if (!text || !field) {
		printf("pc_cmd/pc_arg null ptr error %pK, %pK!\n", static_cast<const void *>(text),
		       static_cast<void *>(field));
		return nullptr;
	}
	if (size <= 0)
		return nullptr;
	std::memset(field, 0, static_cast<size_t>(size));
	const size_t length = std::strlen(text);
	size_t pos = 0;
	int count = 0;
	for (; pos < length; pos++) {
		const char c = text[pos];
		if (c == '|') {
			// A single bar ends the field; in a run of bars each one followed by
			// another is dropped, the last one is kept.
			if ((text + pos)[-1] != '|')
				break;
			if (text[pos + 1] == '|')
				continue;
		}
		field[count++] = c;
		if (count >= size) {
			printf("ul_pos >= WLAN_CMD_NAME_MAX_LEN, ul_pos %d!\n", count);
			return nullptr;
		}
	}
	field[count] = '\0';
	if (count == 0) {
		puts("return param pc_arg is null!");
		return nullptr;
	}
	// Behind the "||" separator, but a text ending in a single bar ends at its terminator.
	if (pos < length)
		return text + std::min(pos + 2, length);
	return text + pos;
}

int32_t wifi_reply_number(const char *text)
{
	const long value = std::strtol(text, nullptr, 10);
	return static_cast<int32_t>(std::clamp<long>(value, std::numeric_limits<int32_t>::min(),
	                                             std::numeric_limits<int32_t>::max()));
}

} // namespace qv

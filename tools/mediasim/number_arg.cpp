#include "tools/mediasim/number_arg.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace mediasim {

std::optional<int64_t> number_arg(const std::string &text, int64_t min, int64_t max)
{
	// strtoll would skip blanks and take a sign; a count or a type has neither.
	if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
		return std::nullopt;
	errno = 0;
	char *end = nullptr;
	long long value = std::strtoll(text.c_str(), &end, 10);
	if (errno != 0 || *end != '\0' || value < min || value > max)
		return std::nullopt;
	return static_cast<int64_t>(value);
}

} // namespace mediasim

/*
 * Looks up a word of the command line and turns SIZE@BASE text into a checked window. rmem_window
 * chains the two and reads the file anew on each call. Missing, malformed and out-of-range input
 * all end in nullopt.
 */
#include "platform/sim/kernel_cmdline.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/fixed_path.h"
#include "platform/sim/phys_memory.h"

namespace plat::sim {

namespace {

// USED receives the characters consumed, suffix included: "64M@0x4000000" gives 67108864 and 3,
// which leaves the caller at the '@'.
std::optional<uint64_t> parse_kernel_size(const std::string &text, size_t &used)
{
	const char *begin = text.c_str();
	// strtoull would also accept leading blanks and a sign, and turn "-1" into a huge number.
	if (!std::isdigit(static_cast<unsigned char>(*begin)))
		return std::nullopt;
	char *end = nullptr;
	errno = 0;
	unsigned long long value = std::strtoull(begin, &end, 0);
	if (errno != 0)
		return std::nullopt;
	int shift = 0;
	switch (*end) {
	case 'G':
	case 'g':
		shift = 30;
		break;
	case 'M':
	case 'm':
		shift = 20;
		break;
	case 'K':
	case 'k':
		shift = 10;
		break;
	default:
		break;
	}
	if (shift) {
		// Refuses a value whose top bits the shift would lose.
		if (value > (~0ull >> shift))
			return std::nullopt;
		value <<= shift;
		end++;
	}
	used = static_cast<size_t>(end - begin);
	return value;
}

} // namespace

std::optional<std::string> cmdline_value(const std::string &key)
{
	std::ifstream in(FixedPath("/proc/cmdline").c_str());
	if (!in)
		return std::nullopt;
	std::string word;
	const std::string prefix = key + "=";
	// The first match wins. The prefix includes the '=', so a longer key does not match, and
	// "rmem=" yields an empty string, not nullopt.
	while (in >> word)
		if (word.compare(0, prefix.size(), prefix) == 0)
			return word.substr(prefix.size());
	return std::nullopt;
}

std::optional<PhysWindow> parse_size_at_base(const std::string &text)
{
	size_t used = 0;
	auto size = parse_kernel_size(text, used);
	if (!size || used >= text.size() || text[used] != '@')
		return std::nullopt;
	std::string rest = text.substr(used + 1);
	size_t base_used = 0;
	auto base = parse_kernel_size(rest, base_used);
	// Nothing may follow the base.
	if (!base || base_used != rest.size())
		return std::nullopt;
	// The window must lie in the 32-bit physical space the simulated memory spans.
	if (*base > kPhysSpaceSize || *size > kPhysSpaceSize - *base)
		return std::nullopt;
	return PhysWindow{*base, *size};
}

std::optional<PhysWindow> rmem_window()
{
	auto value = cmdline_value("rmem");
	if (!value)
		return std::nullopt;
	return parse_size_at_base(*value);
}

} // namespace plat::sim

/*
 * Turns kernel command line text into sizes, bases and plain numbers. One function reads the text;
 * the parsers work only on the strings passed to them and report a missing or unusable entry as an
 * empty optional. For reserved memory, the text goes through the entry parser, which uses the
 * C-callable size conversion, and then through the 32-bit window check.
 */
#include "src/vov/core/alloc/rmem_cmdline.h"

#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/device.h"

extern "C" uint64_t rmem_parse_size(const char *text, const char **end)
{
	char *number_end = nullptr;
	uint64_t size = std::strtoull(text, &number_end, 0);
	unsigned shift = 0;
	switch (*number_end) {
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
	// A shift is set only when a suffix matched, so only then is there a character to step over:
	// "64M" gives 64 << 20 = 67108864 and ends behind the M.
	if (shift)
		number_end++;
	if (end)
		*end = number_end;
	// A size too large for 64 bits stays too large instead of wrapping to a small one.
	return size > UINT64_MAX >> shift ? UINT64_MAX : size << shift;
}

namespace vov {

namespace {

bool is_digit(char c)
{
	return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Decimal digits at TEXT[AT...], saturating at INT64_MAX; AT moves past them.
int64_t read_decimal(const std::string &text, size_t &at)
{
	constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
	int64_t value = 0;
	for (; at < text.size() && is_digit(text[at]); at++) {
		int digit = text[at] - '0';
		// The test comes before the multiplication, so the signed value cannot overflow. Once at
		// the maximum it stays there, while AT still moves past the remaining digits.
		value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
	}
	return value;
}

int hex_digit(char c)
{
	if (is_digit(c))
		return c - '0';
	c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

KernelCmdline read_kernel_cmdline(size_t max_bytes)
{
	int fd = plat::dev_open("/proc/cmdline", O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return {CmdlineStatus::OpenFailed, {}};
	std::vector<char> bytes(max_bytes);
	size_t used = 0;
	// One read may return fewer bytes than asked for, so reading goes on until the buffer is full,
	// the text ends or a read fails. Bytes read before a failure still count as a result.
	while (used < max_bytes) {
		ssize_t got = plat::dev_read(fd, bytes.data() + used, max_bytes - used);
		if (got <= 0)
			break;
		used += static_cast<size_t>(got);
	}
	plat::dev_close(fd);
	if (used == 0)
		return {CmdlineStatus::ReadFailed, {}};
	return {CmdlineStatus::Ok, std::string(bytes.data(), used)};
}

std::optional<RmemRegion> parse_rmem_entry(const std::string &cmdline)
{
	constexpr std::string_view key = "rmem=";
	size_t at = 0;
	// Only a whole word counts: "xrmem=" belongs to another entry.
	while ((at = cmdline.find(key, at)) != std::string::npos && at > 0 &&
	       cmdline[at - 1] != ' ' && cmdline[at - 1] != '\n')
		at += key.size();
	if (at == std::string::npos)
		return std::nullopt;
	const char *value = cmdline.c_str() + at + key.size();
	// A sign or blank is no size, even where the number conversion would take it.
	if (!std::isdigit(static_cast<unsigned char>(*value)))
		return std::nullopt;
	const char *rest = nullptr;
	RmemRegion region{rmem_parse_size(value, &rest), 0};
	if (region.size == 0)
		return std::nullopt;
	if (*rest == '@')
		region.base = rmem_parse_size(rest + 1, nullptr);
	return region;
}

std::optional<RmemWindow> rmem_window_32(const RmemRegion &region)
{
	constexpr uint64_t kAddressSpace = uint64_t{1} << 32;
	// Checking size and base on their own first keeps the 64-bit sum from wrapping. A region may
	// end exactly at 4 GiB: base 0xFC000000 with size 0x04000000 passes.
	if (region.size >= kAddressSpace || region.base >= kAddressSpace ||
	    region.base + region.size > kAddressSpace)
		return std::nullopt;
	return RmemWindow{static_cast<uint32_t>(region.base), static_cast<uint32_t>(region.size)};
}

} // namespace vov

namespace vov {

std::optional<PmemEntry> parse_pmem_entry(const std::string &cmdline)
{
	size_t at = cmdline.find("pmem");
	if (at == std::string::npos)
		return std::nullopt;
	at += 4;
	if (at >= cmdline.size() || cmdline[at] != '=')
		return std::nullopt;
	at++;
	bool negative = false;
	if (at < cmdline.size() && (cmdline[at] == '-' || cmdline[at] == '+'))
		negative = cmdline[at++] == '-';
	if (at >= cmdline.size() || !is_digit(cmdline[at]))
		return std::nullopt;
	PmemEntry entry{read_decimal(cmdline, at), 0};
	if (negative)
		entry.megabytes = -entry.megabytes;
	// The size stands alone, with base 0, unless "M@" follows it directly.
	if (at + 1 >= cmdline.size() || cmdline[at] != 'M' || cmdline[at + 1] != '@')
		return entry;
	at += 2;
	// The prefix is skipped only when a hex digit follows it; otherwise the 0 is read as the base
	// and the x ends it.
	if (at + 1 < cmdline.size() && cmdline[at] == '0' &&
	    (cmdline[at + 1] == 'x' || cmdline[at + 1] == 'X') && at + 2 < cmdline.size() &&
	    hex_digit(cmdline[at + 2]) >= 0)
		at += 2;
	// Each digit shifts the older ones up and out of the 32 bits: "123456789" leaves 0x23456789.
	for (; at < cmdline.size() && hex_digit(cmdline[at]) >= 0; at++)
		entry.base = (entry.base << 4) | static_cast<uint32_t>(hex_digit(cmdline[at]));
	return entry;
}

std::optional<int32_t> parse_decimal_after(const std::string &text, const std::string &key)
{
	size_t at = text.find(key);
	// An empty key would be found at position 0, so it is refused explicitly.
	if (key.empty() || at == std::string::npos)
		return std::nullopt;
	at += key.size();
	int64_t value = read_decimal(text, at);
	if (value > std::numeric_limits<int32_t>::max())
		return std::nullopt;
	return static_cast<int32_t>(value);
}

} // namespace vov

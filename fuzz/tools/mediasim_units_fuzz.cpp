// A stream file given to the media-service stand-in: any bytes. Its units, joined, are the file
// itself; none is empty, and in a file that starts with a start code each unit starts with one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/mediasim/stream_source.h"

namespace {

bool starts_with_start_code(const std::vector<unsigned char> &bytes)
{
	static const unsigned char kShort[] = {0, 0, 1}, kLong[] = {0, 0, 0, 1};
	auto starts_with = [&](const unsigned char *code, size_t length) {
		return bytes.size() >= length && std::equal(code, code + length, bytes.begin());
	};
	return starts_with(kShort, sizeof kShort) || starts_with(kLong, sizeof kLong);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::vector<unsigned char> file(data, data + size);
	auto units = mediasim::split_units(file);
	std::vector<unsigned char> joined;
	for (const auto &unit : units) {
		if (unit.empty())
			std::abort();
		if (starts_with_start_code(file) && !starts_with_start_code(unit))
			std::abort();
		joined.insert(joined.end(), unit.begin(), unit.end());
	}
	if (joined != file)
		std::abort();
	return 0;
}

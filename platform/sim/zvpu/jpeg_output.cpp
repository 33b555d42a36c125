/*
 * Bounds the JPEG stream window and copies the coded file into it. jpeg_window_valid has to pass
 * before write_jpeg_file is called, as the latter does not compare the window with the buffer
 * size.
 */
#include "platform/sim/zvpu/jpeg_output.h"

#include <algorithm>
#include <cstring>

namespace plat::sim {

namespace {

constexpr int kStreamWord = 7;
constexpr int kBufferSizeWord = 8;
constexpr int kOffsetWord = 9;
constexpr int kRoomWord = 10;

uint64_t window_start(const std::array<uint32_t, kJpegCommandWords> &words)
{
	// Added in 64 bits, so a high address plus its offset cannot wrap to a low one.
	return uint64_t(words[kStreamWord]) + words[kOffsetWord];
}

} // namespace

bool jpeg_window_valid(PhysBus &bus, const std::array<uint32_t, kJpegCommandWords> &words,
                       ZvpuJobResult &result)
{
	uint64_t start = window_start(words);
	uint64_t room = words[kRoomWord];
	if (bus.window().contains(start, room) &&
	    uint64_t(words[kOffsetWord]) + room <= words[kBufferSizeWord])
		return true;
	result.violations.push_back(bus_error(start));
	result.jpeg_full = true;
	return false;
}

void write_jpeg_file(PhysBus &bus, const std::array<uint32_t, kJpegCommandWords> &words,
                     const std::vector<uint8_t> &file, ZvpuJobResult &result)
{
	uint64_t room = words[kRoomWord];
	// A 1000-byte file with room for 600 reports 600 bytes and full; a file of exactly 600 is not
	// full.
	result.jpeg_full = file.size() > room;
	result.jpeg_bytes = uint32_t(std::min<uint64_t>(file.size(), room));
	result.bytes = result.jpeg_bytes;
	if (uint8_t *window =
	            result.jpeg_bytes ? bus.at(window_start(words), result.jpeg_bytes) : nullptr)
		std::memcpy(window, file.data(), result.jpeg_bytes);
}

} // namespace plat::sim

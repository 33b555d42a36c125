/*
 * Checks a slice's stream window, then escapes its data and writes it there with any zero padding.
 * The window check comes first, because the writer does not repeat it. Both the overflow test and
 * the padding limit hold back the same reserve, so padding alone never makes a slice overflow.
 */
#include "platform/sim/zvpu/slice_output.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/zvpu/escaped_stream.h"

namespace plat::sim {

namespace {

uint64_t window_start(const SliceWords &slice)
{
	return uint64_t(slice.stream_base) + slice.stream_offset;
}

} // namespace

bool slice_window_valid(PhysBus &bus, const SliceWords &slice, ZvpuJobResult &result)
{
	int64_t room = slice.stream_room;
	// A negative room is rejected before the cast, which would turn it into a huge unsigned size.
	if (room < 0 || !bus.window().contains(window_start(slice), uint64_t(room)) ||
	    uint64_t(slice.stream_offset) + uint64_t(room) > slice.stream_max) {
		result.violations.push_back(bus_error(window_start(slice)));
		return false;
	}
	return true;
}

uint64_t usable_room(const SliceWords &slice)
{
	uint64_t room = uint64_t(std::max<int32_t>(slice.stream_room, 0));
	return room > kRoomReserve ? room - kRoomReserve : 0;
}

SliceOutput write_slice_data(PhysBus &bus, const SliceWords &slice,
                             const std::vector<uint8_t> &rbsp, uint64_t pad_to)
{
	uint64_t start = window_start(slice);
	uint64_t room = uint64_t(std::max<int32_t>(slice.stream_room, 0));
	int zeros = 0;
	// Two zero bytes in front are enough to affect escaping; the offset bound keeps the look-back
	// inside this stream buffer.
	for (uint64_t back = 1;
	     slice.codec == 0 && back <= std::min<uint64_t>(2, slice.stream_offset); back++) {
		const uint8_t *before = bus.at(start - back, 1);
		if (!before || *before != 0)
			break;
		zeros++;
	}
	std::vector<uint8_t> data = escape_rbsp(rbsp, zeros);
	SliceOutput output;
	// With a room of 1000, 936 bytes fit; 937 overflow, so 1000 is reported, 937 are copied and 63
	// zeroed.
	output.overflow = data.size() + kRoomReserve > room;
	output.bytes = output.overflow ? room : data.size();
	uint64_t padded = output.overflow
	                          ? output.bytes
	                          : std::max(output.bytes, std::min(pad_to, usable_room(slice)));
	// A slice cut by the room's reserve can be shorter than the room it reports full.
	uint64_t copied = std::min<uint64_t>(data.size(), output.bytes);
	if (uint8_t *window = padded ? bus.at(start, padded) : nullptr) {
		std::memcpy(window, data.data(), size_t(copied));
		std::memset(window + copied, 0, size_t(padded - copied));
	}
	output.bytes = padded;
	return output;
}

} // namespace plat::sim

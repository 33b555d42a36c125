// Appending a frame's picture to a debug snapshot file that someone has put in place.
#include <array>
#include <cstdint>
#include <span>

#include "platform/debug_file.h"
#include "src/vov/video/common/video_common.h"

void video_append_snapshot(const char *fixed, const VBMFrame *frame)
{
	uint64_t w = uint32_t(frame->info.width);
	uint64_t h = uint32_t(frame->info.height);
	const auto *data = static_cast<const uint8_t *>(frame->info.virAddr);
	uint64_t chroma = w * ((h + 15) & ~uint64_t{15});
	const std::array<std::span<const uint8_t>, 2> planes{
	        std::span(data, size_t(w * h)), std::span(data + chroma, size_t(w * h / 2))};
	// A failed dump never stops the frame.
	plat::append_debug_file(fixed, planes, w * h * 3 / 2);
}

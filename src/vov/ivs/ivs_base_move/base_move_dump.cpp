// The debug dump of the base-move detector. The file is opened without blocking and written only
// when it is a regular file: a FIFO or a device there would stall the channel thread.
#include "src/vov/ivs/ivs_base_move/base_move_dump.h"

#include <fcntl.h>

#include <array>
#include <cstdint>
#include <span>

#include "platform/debug_file.h"

namespace {

constexpr const char *kDumpPath = "/tmp/mountdir/ivsbasemovesnap.nv12";

} // namespace

void base_move_dump(const FrameInfo &frame)
{
	if (!frame.virAddr || frame.width <= 0 || frame.height <= 0)
		return;
	const int64_t width = frame.width;
	const int64_t luma = width * frame.height;
	const int64_t chroma = luma / 2;
	// The chroma plane follows the luma rows padded to a multiple of 16.
	const int64_t chroma_at = width * ((int64_t{frame.height} + 15) / 16 * 16);
	if (chroma_at + chroma > frame.size)
		return;
	const auto *base = static_cast<const uint8_t *>(frame.virAddr);
	const std::array<std::span<const uint8_t>, 2> planes{
	        std::span(base, size_t(luma)), std::span(base + chroma_at, size_t(chroma))};
	// Two frames fill the file: 3 x width x height bytes, rounded down to an even number.
	plat::append_debug_file(kDumpPath, planes, uint64_t((3 * luma) & ~int64_t{1}),
	                        plat::kDebugAppendFlags | O_NONBLOCK);
}

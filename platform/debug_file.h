// Appending a picture or a stream to a debug file: someone puts the file in place to ask for a
// dump, and the frame that feeds it never waits on it nor stops for it.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <limits>
#include <span>

namespace plat {

enum class DebugAppend {
	// Every span went in whole.
	appended,
	// The file held LIMIT bytes or more, or is no regular file: nothing was written.
	full,
	// The open failed; errno says why.
	not_opened,
	// A write failed: the spans before it are whole, the rest are missing or cut short.
	failed,
};

inline constexpr int kDebugAppendFlags = O_RDWR | O_APPEND;
inline constexpr uint64_t kNoDebugLimit = std::numeric_limits<uint64_t>::max();

// Opens the fixed path PATH with FLAGS (and MODE, when FLAGS create it) and, while the file holds
// fewer than LIMIT bytes, writes SPANS one after the other, each whole: a short write goes on
// where it stopped and an interrupted one is tried again. A file under LIMIT takes every span, so
// it never ends inside a record.
DebugAppend append_debug_file(const char *path, std::span<const std::span<const uint8_t>> spans,
                              uint64_t limit, int flags = kDebugAppendFlags, mode_t mode = 0);

} // namespace plat

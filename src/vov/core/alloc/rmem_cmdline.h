// The entries of the kernel command line and of "/proc/ncubuf_len" that describe memory: the
// reserved-memory entry "rmem=SIZE[@BASE]", read by every user of the reserved region (the
// media-service client's window, the allocator), the physical-memory entry "pmem=SIZEM@BASE" and
// the decimal words of the fast-start reservations ("init_vw=", "len=", ...).
#ifndef ZERCAM_VOV_CORE_RMEM_CMDLINE_H
#define ZERCAM_VOV_CORE_RMEM_CMDLINE_H

#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
#include <optional>
#include <string>

extern "C" {
#endif

/* Converts the leading number of TEXT (decimal, 0x hex or 0 octal) with an optional K, M or G
 * suffix into bytes; stores the position behind number and suffix in END when END is not null.
 * A value beyond 64 bits gives UINT64_MAX. */
uint64_t rmem_parse_size(const char *text, const char **end);

#ifdef __cplusplus
}

namespace vov {

enum class CmdlineStatus {
	Ok,
	// "/proc/cmdline" could not be opened.
	OpenFailed,
	// Nothing could be read from it.
	ReadFailed,
};

struct KernelCmdline {
	CmdlineStatus status;
	// The bytes read, at most the limit asked for, always terminated.
	std::string text;
};

// Reads at most MAX_BYTES of "/proc/cmdline" (under the fixed-path root).
KernelCmdline read_kernel_cmdline(size_t max_bytes);

struct RmemRegion {
	uint64_t size;
	uint64_t base;
};

// The first "rmem=" entry of CMDLINE; BASE is 0 when no "@BASE" follows. None when the entry is
// missing, its size is not a number or is 0.
std::optional<RmemRegion> parse_rmem_entry(const std::string &cmdline);

// The region in the camera's 32-bit physical address space.
struct RmemWindow {
	uint32_t base;
	uint32_t size;
};

// None when the size or the base needs more than 32 bits or the region ends beyond 4 GiB: such a
// region is refused, never truncated.
std::optional<RmemWindow> rmem_window_32(const RmemRegion &region);

struct PmemEntry {
	// Megabytes as written, sign included.
	int64_t megabytes;
	// 0 when no "@BASE" follows.
	uint32_t base;
};

// The first "pmem" of CMDLINE read as "pmem=%dM@%x"; none when it is missing or no size follows.
// A size beyond 64 bits saturates; a base beyond 32 bits keeps its low 32 bits, as the field
// conversion would.
std::optional<PmemEntry> parse_pmem_entry(const std::string &cmdline);

// The decimal number right after the first KEY ("init_vw=") in TEXT; none when KEY is missing.
// No digits give 0; a number beyond 32 signed bits gives none, as it can describe nothing.
std::optional<int32_t> parse_decimal_after(const std::string &text, const std::string &key);

} // namespace vov
#endif

#endif

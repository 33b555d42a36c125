/*
 * Works out how much memory the early video start needs. read_fast_start_params collects the
 * buffer length from /proc/ncubuf_len and the picture size and nrvbs from the kernel command line,
 * then raises the size to the stored sensor size. The two reservation functions turn the filled
 * parameters into byte counts, and give none when a count is not positive or does not fit 32
 * signed bits.
 */
#include "src/vov/core/alloc/fast_start.h"

#include <fcntl.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "src/vov/core/alloc/alloc_log.h"
#include "src/vov/core/alloc/rmem_cmdline.h"
#include "src/vov/core/alloc/sensor_size.h"

namespace vov {

std::atomic<uint32_t> gSensorWidth{0};
std::atomic<uint32_t> gSensorHeight{0};

// The size counts only for later calls of read_fast_start_params; the starting value of zero
// raises nothing.
void set_sensor_wh(uint32_t width, uint32_t height)
{
	gSensorWidth.store(width);
	gSensorHeight.store(height);
}

namespace {

constexpr size_t kNcubufReadLimit = 255;
constexpr size_t kCmdlineReadLimit = 1024;

#define SENSOR_WH_LOG(level, ...)                                                                  \
	ALLOC_LOG_AS("VOV_Get_Sensor_WH", level, alloc_tag::kApi, __VA_ARGS__)

// Up to LIMIT bytes of the fixed file PATH; none when it cannot be opened.
std::optional<std::string> read_fixed_file(const char *path, size_t limit)
{
	plat::UniqueFd fd(plat::dev_open(path, O_RDONLY | O_CLOEXEC));
	if (!fd.valid())
		return std::nullopt;
	std::vector<char> bytes(limit);
	size_t used = 0;
	// A read may return fewer bytes than asked for, so it repeats until the limit, the end of the
	// file or an error; what was read up to then is kept.
	while (used < limit) {
		ssize_t got = plat::dev_read(fd.get(), bytes.data() + used, limit - used);
		if (got <= 0)
			break;
		used += static_cast<size_t>(got);
	}
	return std::string(bytes.data(), used);
}

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

std::optional<int32_t> in_int32(int64_t value)
{
	if (value <= 0 || value > kInt32Max)
		return std::nullopt;
	return static_cast<int32_t>(value);
}

} // namespace

// Parameters are stored as they are found, so after -1 the fields read before the failure already
// hold new values.
int read_fast_start_params(FastStartParams &params)
{
	auto ncubuf = read_fixed_file("/proc/ncubuf_len", kNcubufReadLimit);
	if (!ncubuf) {
		SENSOR_WH_LOG(VOV_LOG_ERROR, "open ncubuf_len failed\n");
		return -1;
	}
	auto len = parse_decimal_after(*ncubuf, "len=");
	if (!len) {
		SENSOR_WH_LOG(VOV_LOG_ERROR, "not match len parameter\n");
		return -1;
	}
	params.ncubuf_len = *len;

	KernelCmdline cmdline = read_kernel_cmdline(kCmdlineReadLimit);
	if (cmdline.status == CmdlineStatus::OpenFailed) {
		SENSOR_WH_LOG(VOV_LOG_ERROR, "open cmdline failed\n");
		return -1;
	}
	struct Key {
		const char *key;
		int *out;
		const char *missing;
	} keys[] = {
	        {"init_vw=", &params.width, "not match init_vw parameter in cmdline\n"},
	        {"init_vh=", &params.height, "not match init_vh parameter in cmdline\n"},
	        {"nrvbs=", &params.nrvbs, "not match nrvbs parameter in cmdline\n"},
	};
	// The keys are looked up in this order and the first missing one ends the call.
	for (const Key &key : keys) {
		auto value = parse_decimal_after(cmdline.text, key.key);
		if (!value) {
			SENSOR_WH_LOG(VOV_LOG_ERROR, "%s", key.missing);
			return -1;
		}
		*key.out = *value;
	}

	// The larger value wins for each side separately: init_vw=1280 with a sensor width of 1920
	// gives 1920. The log line below shows the command line's values before this.
	uint32_t sensor_width = gSensorWidth.load();
	uint32_t sensor_height = gSensorHeight.load();
	SENSOR_WH_LOG(VOV_LOG_INFO, "Sensor Width:%d Height:%d init_vw:%d init_vh:%d\n",
	              static_cast<int>(sensor_width), static_cast<int>(sensor_height), params.width,
	              params.height);
	// The values are never negative here, so the unsigned comparison is a plain one.
	if (static_cast<uint32_t>(params.width) < sensor_width)
		params.width = static_cast<int>(sensor_width);
	if (static_cast<uint32_t>(params.height) < sensor_height)
		params.height = static_cast<int>(sensor_height);
	return 0;
}

std::optional<int32_t> frame_reservation_bytes(const FastStartParams &params)
{
	// The height is rounded up to a multiple of 16, so 1080 becomes 1088; adding in 64 bits keeps
	// a height near the 32-bit limit from overflowing.
	int64_t height = (int64_t{params.height} + 15) / 16 * 16;
	if (params.width <= 0 || height <= 0 || params.nrvbs <= 0)
		return std::nullopt;
	// Both sides fit 31 bits, so their product fits 62: refuse it before the factor of 1.5 can
	// leave 64 bits.
	int64_t pixels = height * params.width;
	if (pixels > kInt32Max)
		return std::nullopt;
	// One and a half bytes per pixel: 1920 x 1088 is 2088960 pixels and 3133440 bytes a frame, so
	// an nrvbs of 3 gives 9400320.
	int64_t frame = (pixels * 3) >> 1;
	// Dividing the limit tests the product before it is formed; nrvbs is known to be positive
	// here.
	if (frame > kInt32Max / params.nrvbs)
		return std::nullopt;
	return in_int32(frame * params.nrvbs);
}

std::optional<int32_t> ncubuf_reservation_bytes(const FastStartParams &params)
{
	// The length is rounded up to a multiple of 16, so 1000 gives 1008, while zero or a negative
	// length gives none.
	return in_int32((int64_t{params.ncubuf_len} + 15) / 16 * 16);
}

} // namespace vov

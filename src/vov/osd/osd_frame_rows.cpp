#include "src/vov/osd/osd_frame_rows.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "src/vov/osd/osd_group.h"
#include "vov_system_util.h"

namespace vov::osd {

namespace {

// Without a frame rate the producer is taken to run at 25 frames per second.
constexpr int64_t kDefaultWaitUs = 80000;

int64_t monotonic_us()
{
	timespec ts{};
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

// Two frame periods: a producer that has not written the row by then has stopped.
int64_t wait_bound_us(const VBMFrame &frame)
{
	uint32_t num = frame.priv.i_fps_num, den = frame.priv.i_fps_den;
	if (num == 0 || den == 0)
		return kDefaultWaitUs;
	return int64_t{2000000} * den / num;
}

} // namespace

uint32_t osd_ayuv(uint32_t colour)
{
	int r = (colour >> 16) & 0xff, g = (colour >> 8) & 0xff, b = colour & 0xff;
	int y = (66 * r + 129 * g + 25 * b + 128) >> 8;
	int u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
	int v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
	return (colour & 0xff000000u) | uint32_t(y) << 16 | uint32_t(u) << 8 | uint32_t(v);
}

int64_t osd_written_line(const VBMFrame &frame)
{
	return int64_t{read_mapped_reg32(frame.line_reg) >> 16} - 1;
}

void osd_record_line(const VBMFrame &frame, int pass, int32_t *last)
{
	// Two luma rows share a chroma row; ending the pass on a pair's boundary lets every chroma
	// byte see the steps in the order a single pass gives them.
	if (pass == 0 && osd_frame_in_progress(&frame))
		*last = static_cast<int32_t>(((osd_written_line(frame) + 1) & ~int64_t{1}) - 1);
}

OsdRows osd_pass_rows(const VBMFrame &frame, int pass, int64_t top, int64_t bottom, int32_t last,
                      int us_per_row)
{
	if (!osd_frame_in_progress(&frame))
		return {top, bottom};
	if (pass == 0)
		return {top, std::min<int64_t>(bottom, last)};
	OsdRows rows{std::max<int64_t>(top, int64_t{last} + 1), bottom};
	if (!rows.empty() && us_per_row > 0)
		osd_wait_row(frame, bottom, us_per_row);
	return rows;
}

void osd_wait_row(const VBMFrame &frame, int64_t row, int us_per_row)
{
	if (!osd_frame_in_progress(&frame))
		return;
	int64_t deadline = monotonic_us() + wait_bound_us(frame);
	for (;;) {
		int64_t line = osd_written_line(frame);
		if (line >= row || frame.mode != 1 || monotonic_us() >= deadline)
			return;
		int64_t missing = std::min<int64_t>(std::max<int64_t>(2, row - line), 100000);
		usleep(static_cast<useconds_t>(us_per_row * missing));
	}
}

} // namespace vov::osd

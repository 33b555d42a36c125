/*
 * Turns the text of an open stream into bounded numbers and leaves the caller's output alone where
 * nothing parsed; opening and closing the stream stay with the caller.
 */
#include "src/vov/isp/isp_tuning_files.h"

#include <algorithm>
#include <limits>

namespace vov::isp {

// The numbers are read 64 bits wide so that no text can overflow the conversion itself.
bool read_job_mask(std::FILE *file, uint32_t &mask)
{
	unsigned long long value = 0;
	if (std::fscanf(file, "%llx", &value) != 1)
		return false;
	// 100000001 becomes 0xffffffff; a bare cast would keep only the low bits and give 1.
	mask = static_cast<uint32_t>(
	        std::min<unsigned long long>(value, std::numeric_limits<uint32_t>::max()));
	return true;
}

bool read_frame_counter(std::FILE *file, int32_t &value)
{
	long long read = 0;
	if (std::fscanf(file, "%lld", &read) != 1)
		return false;
	value = static_cast<int32_t>(std::clamp<long long>(
	        read, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
	return true;
}

int read_move_params(std::FILE *file, int32_t (&params)[kMoveParams])
{
	unsigned read[kMoveParams] = {};
	int count = std::fscanf(
	        file, "%02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x",
	        &read[0], &read[1], &read[2], &read[3], &read[4], &read[5], &read[6], &read[7],
	        &read[8], &read[9], &read[10], &read[11], &read[12], &read[13]);
	// An empty file makes fscanf return EOF, which is negative; callers get 0 instead. Entries
	// past the count keep their old values.
	count = std::max(count, 0);
	for (int i = 0; i < count; i++)
		params[i] = static_cast<int32_t>(read[i]);
	return count;
}

} // namespace vov::isp

// The tuning daemon's three text files, each given the whole input: the job mask, the driver's
// frame counter and a sensor's move parameters. No text may be read past, and the move parameters
// past those that parsed keep their values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "src/vov/isp/isp_tuning_files.h"

namespace {

// The input as a file from its start.
std::FILE *file_of(const uint8_t *data, size_t size)
{
	std::FILE *file = std::tmpfile();
	if (!file)
		std::abort();
	if (size && std::fwrite(data, 1, size, file) != size)
		std::abort();
	std::rewind(file);
	return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	using namespace vov::isp;
	std::FILE *file = file_of(data, size);
	uint32_t mask = 0x5a5a5a5a;
	if (!read_job_mask(file, mask) && mask != 0x5a5a5a5a)
		std::abort();

	std::rewind(file);
	int32_t counter = 0;
	read_frame_counter(file, counter);

	std::rewind(file);
	constexpr int32_t kUntouched = -7777;
	int32_t params[kMoveParams];
	for (int32_t &param : params)
		param = kUntouched;
	int count = read_move_params(file, params);
	if (count < 0 || count > kMoveParams)
		std::abort();
	for (int i = count; i < kMoveParams; i++)
		if (params[i] != kUntouched)
			std::abort();
	std::fclose(file);
	return 0;
}

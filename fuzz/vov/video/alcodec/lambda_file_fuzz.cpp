// A lambda file of any content: read whole or refused, never read past its lines or the table.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "src/vov/video/alcodec/lib_common_enc/lambda_file.h"

namespace {

// One file for the whole run, rewritten with each input and removed at exit.
char s_path[] = "/tmp/lambda_fuzzXXXXXX";

void remove_lambda_file()
{
	unlink(s_path);
}

const char *lambda_path()
{
	static const bool made = [] {
		int fd = mkstemp(s_path);
		if (fd < 0)
			std::abort();
		close(fd);
		std::atexit(remove_lambda_file);
		return true;
	}();
	static_cast<void>(made);
	return s_path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::FILE *file = std::fopen(lambda_path(), "wb");
	if (!file)
		std::abort();
	std::fwrite(data, 1, size, file);
	std::fclose(file);
	std::array<uint8_t, 256> buffer;
	buffer.fill(0xEE);
	TBufferEP ep{};
	ep.tMD.pVirtualAddr = buffer.data();
	ep.tMD.uSize = uint32_t(buffer.size());
	bool loaded = LoadLambdaFile(lambda_path(), &ep);
	// The table ends at 208 bytes; the flag rises only with a whole table.
	if (buffer[208] != 0xEE || loaded != ((ep.uFlags & AL_EP1_LAMBDAS_LOADED) != 0))
		std::abort();
	return 0;
}

// "/proc/cpuinfo" as the camera's kernel may word it: any bytes. The processor model is the first
// line's text after its colon and never runs past the caller's 128 bytes; the SIMD unit is
// reported only where the file names it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "su_base.h"
#include "vov_system_util.h"

namespace {

std::string cpuinfo_path;

// The model a first line of at most 127 bytes gives, or none without a colon.
bool expected_model(std::string_view file, std::string &model)
{
	std::string_view line = file.substr(0, 127);
	line = line.substr(0, line.find('\n'));
	auto colon = line.find(':');
	if (colon == std::string_view::npos)
		return false;
	std::string_view text = line.substr(colon + 1);
	if (!text.empty() && text.front() == ' ')
		text.remove_prefix(1);
	model = text;
	return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char **[])
{
	// Under TMPDIR, which the test script gives each target and removes after it.
	std::string root = std::filesystem::temp_directory_path() / "cpuinfo_fuzz.XXXXXX";
	if (!mkdtemp(root.data()))
		return 1;
	std::filesystem::create_directories(root + "/proc");
	setenv("ZERCAM_ROOT", root.c_str(), 1);
	cpuinfo_path = root + "/proc/cpuinfo";
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string_view file(reinterpret_cast<const char *>(data), size);
	FILE *out = fopen(cpuinfo_path.c_str(), "w");
	if (!out || fwrite(data, 1, size, out) != size || fclose(out) != 0)
		std::abort();

	char model[128];
	int status = SU_Base_GetModelNumber(model);
	// Bytes past a NUL are hidden from a C string's search; the plain case is checked exactly.
	if (file.find('\0') == std::string_view::npos) {
		std::string expected;
		bool found = expected_model(file, expected);
		if ((status == 0) != found || (found && expected != model))
			std::abort();
	}

	if (is_video_has_simd128_proc() && file.find("vez_v2") == std::string_view::npos)
		std::abort();
	return 0;
}

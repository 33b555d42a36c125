// Runs a host program (a decoder or a probe) on bytes written to a temporary file, and keeps what
// it printed and how it ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace alcodec_test {

// The host programs the tests run, as the build found them: empty in cross builds and where one is
// missing, so run_tool runs nothing and the test says so.
#ifdef ZERCAM_FFMPEG
constexpr const char *kFfmpeg = ZERCAM_FFMPEG;
#else
constexpr const char *kFfmpeg = "";
#endif
#ifdef ZERCAM_FFPROBE
constexpr const char *kFfprobe = ZERCAM_FFPROBE;
#else
constexpr const char *kFfprobe = "";
#endif
#ifdef ZERCAM_DEC265
constexpr const char *kDec265 = ZERCAM_DEC265;
#else
constexpr const char *kDec265 = "";
#endif
#ifdef ZERCAM_DJPEG
constexpr const char *kDjpeg = ZERCAM_DJPEG;
#else
constexpr const char *kDjpeg = "";
#endif

struct ToolRun {
	// False when the program is not installed.
	bool ran = false;
	// As pclose gives it: 0 for a clean exit.
	int status = -1;
	std::string errors;
	std::vector<uint8_t> output;
};

// Runs "PROGRAM BEFORE <file> AFTER", with INPUT in the file; stderr is kept apart. An empty
// PROGRAM runs nothing.
ToolRun run_tool(const std::string &program, const std::string &before,
                 const std::vector<uint8_t> &input, const std::string &after = "");

} // namespace alcodec_test

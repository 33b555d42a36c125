// Runs a host program (a decoder or a probe) on bytes written to a temporary file, and keeps what
// it printed and how it ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace alcodec_test {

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

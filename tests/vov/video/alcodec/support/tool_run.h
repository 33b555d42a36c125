// Runs a host program (a decoder or a probe) on bytes written to a temporary file, and keeps what
// it printed and how it ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/host_tool.h"

namespace alcodec_test {

using zercam::test::HostTool;
using zercam::test::kDec265;
using zercam::test::kDjpeg;
using zercam::test::kFfmpeg;
using zercam::test::kFfprobe;

struct ToolRun {
	// False when the program is missing; the running test is then marked skipped.
	bool ran = false;
	// As pclose gives it: 0 for a clean exit.
	int status = -1;
	std::string errors;
	std::vector<uint8_t> output;
};

// Runs "TOOL BEFORE <file> AFTER", with INPUT in the file; stderr is kept apart. A missing TOOL
// runs nothing.
ToolRun run_tool(const HostTool &tool, const std::string &before, const std::vector<uint8_t> &input,
                 const std::string &after = "");

} // namespace alcodec_test

/*
 * Passes input to a host program through a temporary file and collects its standard output from a
 * pipe. As popen carries just one stream, stderr goes to a second file that is read afterwards,
 * and both files are removed at the end.
 */
#include "tests/vov/video/alcodec/support/tool_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace alcodec_test {

ToolRun run_tool(const HostTool &tool, const std::string &before, const std::vector<uint8_t> &input,
                 const std::string &after)
{
	ToolRun run;
	if (!zercam::test::have_tool(tool))
		return run;
	run.ran = true;
	char path[] = "/tmp/zercam_tool_in_XXXXXX";
	char errors[] = "/tmp/zercam_tool_err_XXXXXX";
	int fd = mkstemp(path);
	int err_fd = mkstemp(errors);
	EXPECT_GE(fd, 0);
	EXPECT_GE(err_fd, 0);
	EXPECT_EQ(write(fd, input.data(), input.size()), ssize_t(input.size()));
	close(fd);
	close(err_fd);
	// The shell splits this line, so before and after may each hold several arguments.
	std::string command =
	        std::string(tool.path) + " " + before + " " + path + " " + after + " 2>" + errors;
	std::FILE *pipe = popen(command.c_str(), "r");
	EXPECT_NE(pipe, nullptr) << command;
	if (pipe) {
		uint8_t chunk[65536];
		for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
			run.output.insert(run.output.end(), chunk, chunk + got);
		// Called after reading to the end, because closing earlier would cut off a program still
		// writing.
		run.status = pclose(pipe);
	}
	std::ifstream text(errors);
	run.errors.assign(std::istreambuf_iterator<char>(text), {});
	unlink(path);
	unlink(errors);
	return run;
}

} // namespace alcodec_test

/*
 * Saves the stream in a unique temporary file, puts that file's path into the shell command, and
 * collects the command's stdout as raw bytes. The file stays in place until pclose has waited for
 * the command to end.
 */
#include "tests/support/video/stream_tool.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace zercam::test::video {

std::optional<std::vector<uint8_t>> run_on_stream(const std::string &program,
                                                  const std::string &args,
                                                  const std::vector<uint8_t> &stream)
{
	char path[] = "/tmp/zercam_stream.XXXXXX";
	const int fd = mkstemp(path);
	if (fd < 0)
		return std::nullopt;
	const bool written = write(fd, stream.data(), stream.size()) == ssize_t(stream.size());
	close(fd);
	std::string command = program + " " + args;
	// ARGS must contain "%s": only the first one is replaced, and without one replace throws
	// std::out_of_range.
	command.replace(command.find("%s"), 2, path);
	std::optional<std::vector<uint8_t>> out;
	if (FILE *pipe = written ? popen(command.c_str(), "r") : nullptr) {
		std::vector<uint8_t> bytes;
		uint8_t chunk[65536];
		for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
			bytes.insert(bytes.end(), chunk, chunk + n);
		if (pclose(pipe) == 0)
			out = std::move(bytes);
	}
	unlink(path);
	return out;
}

} // namespace zercam::test::video

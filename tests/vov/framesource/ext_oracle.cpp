/*
 * Hands a frame to the Python model as a child process and reads its bytes back, both through
 * files in a fresh temporary directory that is removed whether or not the command succeeds. A
 * build without EXT_ORACLE_PYTHON starts nothing and returns nullopt.
 */
#include "tests/vov/framesource/ext_oracle.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zercam::test {

bool ext_oracle_available()
{
#ifdef EXT_ORACLE_PYTHON
	return true;
#else
	return false;
#endif
}

std::optional<std::vector<uint8_t>> ext_oracle(const std::string &kind,
                                               const std::vector<uint8_t> &frame,
                                               const std::vector<int> &sizes)
{
#ifdef EXT_ORACLE_PYTHON
	char dir_template[] = "/tmp/ext_oracle.XXXXXX";
	const char *dir = mkdtemp(dir_template);
	if (!dir)
		return std::nullopt;
	const std::string src = std::string(dir) + "/frame.nv12";
	const std::string out = std::string(dir) + "/out.bin";
	// The unnamed stream is destroyed at the end of this statement, which flushes and closes the
	// file before the command opens it.
	std::ofstream(src, std::ios::binary)
	        .write(reinterpret_cast<const char *>(frame.data()), (std::streamsize)frame.size());
	std::string command =
	        std::string(EXT_ORACLE_PYTHON) + " " + EXT_ORACLE_SCRIPT + " " + kind + " " + src;
	for (int size : sizes)
		command += " " + std::to_string(size);
	command += " " + out;
	std::optional<std::vector<uint8_t>> result;
	if (std::system(command.c_str()) == 0) {
		std::ifstream in(out, std::ios::binary);
		result.emplace(std::istreambuf_iterator<char>(in),
		               std::istreambuf_iterator<char>());
	}
	// rmdir removes only an empty directory, so both files go first.
	unlink(src.c_str());
	unlink(out.c_str());
	rmdir(dir);
	return result;
#else
	(void)kind;
	(void)frame;
	(void)sizes;
	return std::nullopt;
#endif
}

} // namespace zercam::test

#include "tests/support/temp_root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace zercam::test {

namespace {

// The contiguous allocator rewrites its dump files on every allocation and free; on a disk file
// system each truncation can wait for the journal, so roots go to memory where the host has one.
std::filesystem::path root_parent()
{
	std::error_code ec;
	const std::filesystem::path shm = "/dev/shm";
	if (std::filesystem::is_directory(shm, ec) && access(shm.c_str(), W_OK | X_OK) == 0)
		return shm;
	return std::filesystem::temp_directory_path();
}

} // namespace

TempRoot::TempRoot()
{
	std::string pattern = (root_parent() / "zercam-root-XXXXXX").string();
	if (!mkdtemp(pattern.data()))
		throw std::runtime_error("mkdtemp failed");
	path_ = pattern;
	if (const char *previous = std::getenv("ZERCAM_ROOT")) {
		previous_root_ = previous;
		had_previous_root_ = true;
	}
	setenv("ZERCAM_ROOT", path_.c_str(), 1);
}

TempRoot::~TempRoot()
{
	if (had_previous_root_)
		setenv("ZERCAM_ROOT", previous_root_.c_str(), 1);
	else
		unsetenv("ZERCAM_ROOT");
	std::error_code ec;
	std::filesystem::remove_all(path_, ec);
}

void TempRoot::write_file(const std::string &fixed, const std::string &content) const
{
	std::filesystem::path file = host_path(fixed);
	std::filesystem::create_directories(file.parent_path());
	std::ofstream out(file, std::ios::binary | std::ios::trunc);
	out << content;
}

std::string TempRoot::read_file(const std::string &fixed) const
{
	std::ifstream in(host_path(fixed), std::ios::binary);
	std::ostringstream content;
	content << in.rdbuf();
	return content.str();
}

} // namespace zercam::test

// A private fixed-path root for one test: a fresh directory named by ZERCAM_ROOT, removed at the
// end.
#pragma once

#include <string>

namespace zercam::test {

class TempRoot {
public:
	TempRoot();
	~TempRoot();
	TempRoot(const TempRoot &) = delete;
	TempRoot &operator=(const TempRoot &) = delete;

	const std::string &path() const { return path_; }
	// Absolute host path of the fixed path FIXED ("/proc/cmdline") under this root.
	std::string host_path(const std::string &fixed) const { return path_ + fixed; }
	// Writes CONTENT to the fixed path, creating its directories.
	void write_file(const std::string &fixed, const std::string &content) const;
	std::string read_file(const std::string &fixed) const;

private:
	std::string path_;
	std::string previous_root_;
	bool had_previous_root_ = false;
};

} // namespace zercam::test

// A stdio stream over memory, for the functions that print to a caller's stream.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zercam::test {

class MemoryStream {
public:
	MemoryStream() : file_(open_memstream(&data_, &size_)) {}
	~MemoryStream()
	{
		std::fclose(file_);
		std::free(data_);
	}
	MemoryStream(const MemoryStream &) = delete;
	MemoryStream &operator=(const MemoryStream &) = delete;

	std::FILE *file() const { return file_; }
	std::string text()
	{
		std::fflush(file_);
		return std::string(data_, size_);
	}

private:
	char *data_ = nullptr;
	size_t size_ = 0;
	std::FILE *file_;
};

} // namespace zercam::test

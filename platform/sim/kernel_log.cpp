/*
 * Takes log records through write and either keeps them as raw bytes or, after stream_to, prints
 * each as text to a file with a byte budget. The LogRecord accessors and the printed lines share
 * one parser, terminators, so they agree on what is well formed. One mutex covers the records, the
 * open count and the stream state.
 */
#include "platform/sim/kernel_log.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <sys/eventfd.h>

namespace plat::sim {

namespace {

// Positions of the two NUL terminators of a text record, or npos.
std::pair<size_t, size_t> terminators(const std::vector<unsigned char> &bytes)
{
	if (bytes.empty())
		return {std::string::npos, std::string::npos};
	// The search starts after the priority byte, which may itself be 0. For the bytes 4 'a' 0 'h'
	// 'i' 0 the result is 2 and 5.
	auto tag_end = std::find(bytes.begin() + 1, bytes.end(), 0);
	if (tag_end == bytes.end())
		return {std::string::npos, std::string::npos};
	auto msg_end = std::find(tag_end + 1, bytes.end(), 0);
	// The second NUL must be the very last byte; trailing data makes the record malformed.
	if (msg_end == bytes.end() || msg_end + 1 != bytes.end())
		return {std::string::npos, std::string::npos};
	return {static_cast<size_t>(tag_end - bytes.begin()),
	        static_cast<size_t>(msg_end - bytes.begin())};
}

// The last line of a full log file, counted within its bound.
constexpr std::string_view kFullLine = "<log full: later records dropped>\n";

// One line of the log file for RECORD.
std::string line_of(const LogRecord &record)
{
	if (!record.well_formed())
		return "<malformed record of " + std::to_string(record.bytes.size()) + " bytes>\n";
	std::string message = record.message();
	// Trailing newlines go, since the line gets its own.
	while (!message.empty() && message.back() == '\n')
		message.pop_back();
	return std::to_string(record.priority()) + " " + record.tag() + ": " + message + "\n";
}

} // namespace

bool LogRecord::well_formed() const
{
	return terminators(bytes).first != std::string::npos;
}

// Gives the first byte even of a malformed record, and -1 for an empty one.
int LogRecord::priority() const
{
	return bytes.empty() ? -1 : bytes[0];
}

std::string LogRecord::tag() const
{
	auto [tag_end, msg_end] = terminators(bytes);
	if (tag_end == std::string::npos)
		return {};
	return std::string(bytes.begin() + 1, bytes.begin() + static_cast<long>(tag_end));
}

std::string LogRecord::message() const
{
	auto [tag_end, msg_end] = terminators(bytes);
	if (tag_end == std::string::npos)
		return {};
	return std::string(bytes.begin() + static_cast<long>(tag_end) + 1,
	                   bytes.begin() + static_cast<long>(msg_end));
}

KernelLogDevice::~KernelLogDevice()
{
	if (stream_)
		std::fclose(stream_);
}

bool KernelLogDevice::stream_to(const std::string &path, uint64_t max_bytes)
{
	// Opened before anything changes, so a failure leaves the current destination in use. An
	// existing file is truncated.
	FILE *file = std::fopen(path.c_str(), "we");
	if (!file)
		return false;
	std::lock_guard lock(mutex_);
	if (stream_)
		std::fclose(stream_);
	stream_ = file;
	// Room for the closing line is set aside up front: of 1000 bytes, 34 are reserved and 966
	// remain for records.
	stream_left_ = max_bytes > kFullLine.size() ? max_bytes - kFullLine.size() : 0;
	stream_full_ = false;
	return true;
}

int KernelLogDevice::open(int)
{
	if (int err = faults_.check(DeviceFaults::Call::open)) {
		errno = err;
		return -1;
	}
	std::lock_guard lock(mutex_);
	// An eventfd gives the caller a real descriptor of its own, although no data passes through
	// it.
	int fd = eventfd(0, EFD_CLOEXEC);
	if (fd >= 0)
		opens_++;
	return fd;
}

ssize_t KernelLogDevice::write(int, const void *buf, size_t count)
{
	if (int err = faults_.check(DeviceFaults::Call::write)) {
		errno = err;
		return -1;
	}
	std::lock_guard lock(mutex_);
	auto *bytes = static_cast<const unsigned char *>(buf);
	LogRecord record{std::vector<unsigned char>(bytes, bytes + count)};
	// Records kept before stream_to stay in memory and records() still returns them.
	if (!stream_) {
		records_.push_back(std::move(record));
		return static_cast<ssize_t>(count);
	}
	// A dropped record still reports success, so the writer does not notice the full file.
	if (stream_full_)
		return static_cast<ssize_t>(count);
	std::string line = line_of(record);
	// The first line that does not fit is replaced by the closing line, and even shorter ones
	// after it are dropped.
	if (line.size() > stream_left_) {
		line = kFullLine;
		stream_full_ = true;
	} else {
		stream_left_ -= line.size();
	}
	std::fwrite(line.data(), 1, line.size(), stream_);
	// Flushed per record, so the file is current even if the process dies.
	std::fflush(stream_);
	return static_cast<ssize_t>(count);
}

// A probe opens nothing and leaves the open count alone.
int KernelLogDevice::access(int)
{
	if (int err = faults_.standing(DeviceFaults::Call::open)) {
		errno = err;
		return -1;
	}
	return 0;
}

std::vector<LogRecord> KernelLogDevice::records() const
{
	std::lock_guard lock(mutex_);
	return records_;
}

size_t KernelLogDevice::open_count() const
{
	std::lock_guard lock(mutex_);
	return opens_;
}

} // namespace plat::sim

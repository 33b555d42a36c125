// The kernel log written to a file for whole-program runs: a line per record, and a file that
// stops growing at its bound with a line that says so.
#include "platform/sim/kernel_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_root.h"

namespace {

std::string read_file(const std::string &path)
{
	std::ifstream in(path);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_record(plat::sim::KernelLogDevice &log, const std::string &bytes)
{
	int fd = log.open(O_WRONLY);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(log.write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
	log.close(fd);
}

TEST(KernelLogFile, EachRecordIsALineAndNoneIsKeptInMemory)
{
	zercam::test::TempRoot root;
	const std::string path = root.path() + "/kernel.log";
	plat::sim::KernelLogDevice log;
	ASSERT_TRUE(log.stream_to(path, 1024));
	write_record(log, std::string("\x06vov\0started\n\0", 14));
	write_record(log, std::string("\x03", 1));
	EXPECT_EQ(read_file(path), "6 vov: started\n<malformed record of 1 bytes>\n");
	EXPECT_TRUE(log.records().empty());
}

TEST(KernelLogFile, StopsAtItsBoundWithALineThatSaysSo)
{
	zercam::test::TempRoot root;
	const std::string path = root.path() + "/kernel.log";
	plat::sim::KernelLogDevice log;
	// Room for two lines of 12 bytes and the closing line of 34, not for a third record.
	ASSERT_TRUE(log.stream_to(path, 60));
	for (int i = 0; i < 10; i++)
		write_record(log, std::string("\x04tag\0line\0", 10));
	EXPECT_EQ(read_file(path), "4 tag: line\n4 tag: line\n<log full: later records dropped>\n");
}

TEST(KernelLogFile, AnUnwritablePathIsRefused)
{
	plat::sim::KernelLogDevice log;
	EXPECT_FALSE(log.stream_to("/nonexistent-dir/kernel.log", 1024));
	write_record(log, std::string("\x04tag\0kept\0", 10));
	EXPECT_EQ(log.records().size(), 1u);
}

} // namespace

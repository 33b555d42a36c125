/*
 * Checks the logging calls and the record writers beneath them by reading back what arrives at a
 * simulated log device. The device is installed once for the process and keeps collecting, so each
 * test notes the record count at its start and looks only at what came later. Level and option
 * word are process-wide as well and are reset before each test. Cases that would leave the process
 * with a lasting state, such as an open log file or a failed first open, run in a child process
 * and report through its exit code.
 */
#include "vov_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/device.h"
#include "platform/sim/kernel_log.h"
#include "src/vov/core/logger.h"
#include "tests/support/capture.h"
#include "tests/support/kernel_log.h"
#include "tests/support/temp_root.h"

namespace {

using plat::sim::KernelLogDevice;
using plat::sim::LogRecord;
using testing::HasSubstr;
using zercam::test::printed_by;

// The writer opens the device with the process's first record, so the simulated device stands
// behind "/dev/log_main" before any test runs.
const std::shared_ptr<KernelLogDevice> g_device = zercam::test::kernel_log();

class LogTest : public testing::Test {
protected:
	void SetUp() override
	{
		vov_log_set_level(VOV_LOG_DEBUG);
		VOV_Log_Set_Option(0);
		// Taken last, so that only records written by the test body count as new.
		first_ = g_device->records().size();
	}

	std::vector<LogRecord> new_records() const
	{
		// Works on one copy of the list, so both iterators belong to the same container even if
		// another thread is still logging.
		auto all = g_device->records();
		return {all.begin() + static_cast<long>(first_), all.end()};
	}

	size_t first_ = 0;
};

TEST_F(LogTest, ThresholdDefaultsToDebugAndFilters)
{
	EXPECT_EQ(vov_log_get_level(), 3);
	// Verbose ranks below debug, so the threshold set by the fixture drops it. With the threshold
	// at error, the warning is dropped as well, and two of the four calls remain.
	vov_log_fun(VOV_LOG_VERBOSE, 0, VOV_LOG_OUT_LOGGER, "T", "f.c", 1, "fn", "verbose\n");
	vov_log_fun(VOV_LOG_DEBUG, 0, VOV_LOG_OUT_LOGGER, "T", "f.c", 1, "fn", "debug\n");
	vov_log_set_level(VOV_LOG_ERROR);
	vov_log_fun(VOV_LOG_WARN, 0, VOV_LOG_OUT_LOGGER, "T", "f.c", 1, "fn", "warn\n");
	vov_log_fun(VOV_LOG_ERROR, 0, VOV_LOG_OUT_LOGGER, "T", "f.c", 1, "fn", "error\n");
	auto records = new_records();
	ASSERT_EQ(records.size(), 2u);
	EXPECT_EQ(records[0].message(), "debug\n");
	EXPECT_EQ(records[1].message(), "error\n");
	EXPECT_EQ(records[1].priority(), VOV_LOG_ERROR);
}

TEST_F(LogTest, PrefixesFollowTheOptionWord)
{
	// Bit 0x08 adds the file, 0x20 the line and 0x10 the function, in that order whatever the bit
	// values. 0x38 is all three together, and the two lowest bits add nothing to the text.
	struct Case {
		uint32_t option;
		const char *expected;
	} cases[] = {
	        {0x00, "text 5\n"},
	        {0x08, "[src/a.c]:text 5\n"},
	        {0x20, "[42]text 5\n"},
	        {0x10, "[run]text 5\n"},
	        {0x38, "[src/a.c]:[42][run]text 5\n"},
	        {0x03, "text 5\n"},
	};
	for (const auto &c : cases) {
		VOV_Log_Set_Option(c.option);
		EXPECT_EQ(VOV_Log_Get_Option(), c.option);
		// The macro supplies this file's own name and line, so its record is only counted. The
		// explicit call after it has fixed names and is the one compared, at index 2 * i + 1.
		VOV_LOG(VOV_LOG_ERROR, "Tag", "text %d\n", 5);
		vov_log_fun(VOV_LOG_ERROR, VOV_Log_Get_Option(), VOV_LOG_OUT_LOGGER, "Tag",
		            "src/a.c", 42, "run", "text %d\n", 5);
	}
	auto records = new_records();
	ASSERT_EQ(records.size(), 2 * std::size(cases));
	for (size_t i = 0; i < std::size(cases); i++)
		EXPECT_EQ(records[2 * i + 1].message(), cases[i].expected) << cases[i].option;
}

TEST_F(LogTest, RecordIsPriorityTagAndMessageWrittenAsOne)
{
	vov_log_fun(VOV_LOG_WARN, 0, VOV_LOG_OUT_LOGGER, "System", "f.c", 1, "fn", "hello\n");
	vov_log_fun(VOV_LOG_WARN, 0, VOV_LOG_OUT_LOGGER, nullptr, "f.c", 1, "fn", "x");
	auto records = new_records();
	ASSERT_EQ(records.size(), 2u);
	// One priority byte, "System" and "hello\n", each text with its closing zero, make 1 + 7 + 7 =
	// 15 bytes. The length is given explicitly because the string would otherwise end at the first
	// zero.
	const std::string expected("\x05System\0hello\n\0", 1 + 7 + 7);
	EXPECT_EQ(std::string(records[0].bytes.begin(), records[0].bytes.end()), expected);
	// A null tag is written as an empty one: the priority, a lone zero, then "x" and its zero.
	EXPECT_EQ(records[1].bytes.size(), 1u + 1u + 2u);
	EXPECT_EQ(records[1].tag(), "");
}

TEST_F(LogTest, OverlongTextIsCutAndTheNextCallStartsEmpty)
{
	// The limit of 999 characters covers the prefix too: "[f.c]:[7][fn]" takes 13, which leaves
	// 986 of the 1200 letters. The second call checks that nothing of the cut text is carried
	// over.
	std::string long_text(1200, 'a');
	std::string printed = printed_by([&] {
		vov_log_fun(VOV_LOG_ERROR, 0x38, VOV_LOG_OUT_LOGGER, "T", "f.c", 7, "fn", "%s",
		            long_text.c_str());
		vov_log_fun(VOV_LOG_ERROR, 0, VOV_LOG_OUT_LOGGER, "T", "f.c", 7, "fn", "short\n");
	});
	EXPECT_EQ(printed, "ERROR: vov buf too small!\n");
	auto records = new_records();
	ASSERT_EQ(records.size(), 2u);
	EXPECT_EQ(records[0].message().size(), 999u);
	EXPECT_EQ(records[0].message().substr(0, 13), "[f.c]:[7][fn]");
	EXPECT_EQ(records[1].message(), "short\n");
}

TEST_F(LogTest, EmptyFormatResultIsReportedAndStillWritten)
{
	// An empty result is reported like a formatting error, yet the record still goes out with an
	// empty message, so a caller sees both.
	EXPECT_EQ(printed_by([] {
		          vov_log_fun(VOV_LOG_ERROR, 0, VOV_LOG_OUT_LOGGER, "T", "f.c", 1, "fn",
		                      "%s", "");
	          }),
	          "ERROR: vsnprintf!\n");
	auto records = new_records();
	ASSERT_EQ(records.size(), 1u);
	EXPECT_EQ(records[0].message(), "");
}

TEST_F(LogTest, StandardOutputGetsTheTextAlone)
{
	// Neither tag nor priority appears on standard output, only the prefixes chosen by the option
	// word; 0x20 asks for the line number, 9.
	EXPECT_EQ(printed_by([] {
		          vov_log_fun(VOV_LOG_INFO, 0x20, VOV_LOG_OUT_STDOUT, "T", "f.c", 9, "fn",
		                      "to %s\n", "stdout");
	          }),
	          "[9]to stdout\n");
	EXPECT_TRUE(new_records().empty());
}

TEST_F(LogTest, UnopenableLogFileDropsOnlyThatCallsText)
{
	zercam::test::TempRoot root;
	// The directory does not exist, so the open fails when the text is written, not when the name
	// is set.
	vov_log_set_file((root.path() + "/missing-dir/vuro.log").c_str());
	EXPECT_EQ(printed_by([] {
		          vov_log_fun(VOV_LOG_ERROR, 0, VOV_LOG_OUT_FILE, "T", "f.c", 1, "fn",
		                      "first\n");
	          }),
	          "ERROR: _buf_log log file open error!\n");
	// Shows that "first" was discarded and does not turn up at the head of this record.
	vov_log_fun(VOV_LOG_ERROR, 0, VOV_LOG_OUT_LOGGER, "T", "f.c", 1, "fn", "second\n");
	auto records = new_records();
	ASSERT_EQ(records.size(), 1u);
	EXPECT_EQ(records[0].message(), "second\n");

	// The next file output tries again, with the name now pointing somewhere writable.
	std::string name = root.path() + "/vuro.log";
	vov_log_set_file(name.c_str());
	EXPECT_STREQ(vov_log_get_file(), name.c_str());
	// Two calls, to see that the second adds to the file instead of replacing its content.
	vov_log_fun(VOV_LOG_ERROR, 0, VOV_LOG_OUT_FILE, "T", "f.c", 1, "fn", "third\n");
	vov_log_fun(VOV_LOG_ERROR, 0, VOV_LOG_OUT_FILE, "T", "f.c", 1, "fn", "fourth\n");
	EXPECT_EQ(root.read_file("/vuro.log"), "third\nfourth\n");
}

// A full disk loses that call's text and no more: the buffer is emptied all the same, so the
// next record does not carry the lost text. The file stays open for the life of the process, so
// the case runs in a child of its own.
TEST_F(LogTest, AFailedFileWriteStillEmptiesTheBuffer)
{
	// Opening /dev/full succeeds, but writes to it fail for lack of space. The child inherits the
	// record count noted before the fork, so it too sees only its own records, and it exits with 0
	// only if "next" arrived alone.
	EXPECT_EXIT(
	        {
		        vov_log_set_file("/dev/full");
		        vov_log_fun(VOV_LOG_ERROR, 0, VOV_LOG_OUT_FILE, "T", "f.c", 1, "fn",
		                    "lost\n");
		        vov_log_fun(VOV_LOG_ERROR, 0, VOV_LOG_OUT_LOGGER, "T", "f.c", 1, "fn",
		                    "next\n");
		        auto records = new_records();
		        std::exit(records.size() == 1 && records[0].message() == "next\n" ? 0 : 1);
	        },
	        testing::ExitedWithCode(0), "");
}

TEST_F(LogTest, FileNameOfHundredCharactersIsRefused)
{
	// Copied into a string, because a pointer into the logger's own storage would change along
	// with it and the comparison would prove nothing.
	std::string before = vov_log_get_file();
	EXPECT_EQ(printed_by([] {
		          // Both calls are refused but only one line is printed, so a null name is turned
		          // down silently.
		          vov_log_set_file(std::string(100, 'n').c_str());
		          vov_log_set_file(nullptr);
	          }),
	          "ERROR: file name too long!\n");
	EXPECT_EQ(before, vov_log_get_file());
}

TEST_F(LogTest, MissingNamesAreRefusedNotDereferenced)
{
	// A name is required only when the option word asks for it: 0x08 needs the file and 0x10 the
	// function. With option 0 both may be null, and of the three calls only that last one leaves a
	// record.
	EXPECT_EQ(vov_log_fun(VOV_LOG_ERROR, 0x08, VOV_LOG_OUT_LOGGER, "T", nullptr, 1, "fn", "x"),
	          -1);
	EXPECT_EQ(vov_log_fun(VOV_LOG_ERROR, 0x10, VOV_LOG_OUT_LOGGER, "T", "f.c", 1, nullptr, "x"),
	          -1);
	EXPECT_EQ(vov_log_fun(VOV_LOG_ERROR, 0, VOV_LOG_OUT_LOGGER, "T", nullptr, 1, nullptr, "ok"),
	          0);
	auto records = new_records();
	ASSERT_EQ(records.size(), 1u);
	EXPECT_EQ(records[0].message(), "ok");
}

TEST_F(LogTest, TimeAndProcessPrefixesLeadTheNextRecord)
{
	// Writes no record itself: the time and process id wait in the buffer and come out in front of
	// the next message, so the two calls give one record.
	vov_log_prefix_time_pid(VOV_LOG_OPT_TIME | VOV_LOG_OPT_PID);
	vov_log_fun(VOV_LOG_ERROR, 0, VOV_LOG_OUT_LOGGER, "T", "f.c", 1, "fn", "x\n");
	auto records = new_records();
	ASSERT_EQ(records.size(), 1u);
	EXPECT_THAT(records[0].message(),
	            testing::MatchesRegex("\\[[0-9]+\\.[0-9]{6}\\]\\[" + std::to_string(getpid()) +
	                                  "\\]x\n"));
}

TEST_F(LogTest, WriterFamilyFramesRecords)
{
	// Ids above 3 or below 0 are refused before anything reaches the device; 3 is used
	// successfully further down.
	EXPECT_EQ(logger_buf_write(4, 6, "T", "m"), LOGGER_BAD_ID);
	EXPECT_EQ(logger_buf_write(-1, 6, "T", "m"), LOGGER_BAD_ID);
	EXPECT_EQ(logger_buf_print(7, 6, "T", "%d", 1), LOGGER_BAD_ID);
	EXPECT_TRUE(new_records().empty());

	// The result is the number of bytes written: one for the priority, then tag and message, each
	// with its closing zero, here 9.
	EXPECT_EQ(logger_write(4, "Tag", "msg"), 1 + 4 + 4);
	EXPECT_EQ(logger_print(5, "P", "n=%d", 12), 1 + 2 + 5);
	EXPECT_EQ(logger_buf_print(3, 6, "B", "%s", "z"), 1 + 2 + 2);
	const unsigned char payload[] = {1, 2, 3};
	// Binary records start with the number's four bytes, so 4 + 3 = 7; the typed variant puts one
	// more byte before the payload and returns 8. The bytes 4, 3, 2, 1 checked below show the
	// number stored low byte first.
	EXPECT_EQ(logger_bwrite(0x01020304, payload, 3), 7);
	EXPECT_EQ(logger_btwrite(0x01020304, 9, payload, 3), 8);
	// A negative length, a missing payload with a nonzero length and a missing message each give
	// -1 and write nothing, which is why five records are expected.
	EXPECT_EQ(logger_bwrite(1, payload, -1), -1);
	EXPECT_EQ(logger_btwrite(1, 0, nullptr, 2), -1);
	EXPECT_EQ(logger_write(4, "Tag", nullptr), -1);

	auto records = new_records();
	ASSERT_EQ(records.size(), 5u);
	EXPECT_EQ(records[1].message(), "n=12");
	EXPECT_EQ(records[3].bytes, (std::vector<unsigned char>{4, 3, 2, 1, 1, 2, 3}));
	EXPECT_EQ(records[4].bytes, (std::vector<unsigned char>{4, 3, 2, 1, 9, 1, 2, 3}));

	std::string long_text(2000, 'q');
	logger_print(4, "T", "%s", long_text.c_str());
	// Formatted text is cut to 1023 characters, a different limit from the 999 of vov_log_fun.
	EXPECT_EQ(new_records().back().message().size(), 1023u);
	EXPECT_EQ(logger_available(), 1);
}

TEST_F(LogTest, AssertWritesAFatalRecordAndAborts)
{
	// One call lacks the format and the other the condition, and each must still end the process.
	// The empty pattern accepts whatever is printed, so only the death itself is checked.
	EXPECT_DEATH(logger_assert("x > 0", "T", nullptr), "");
	EXPECT_DEATH(logger_assert(nullptr, "T", "failed %d", 3), "");
}

TEST_F(LogTest, ConcurrentCallsGiveIntactRecords)
{
	// Odd calls take the path through vov_log_fun and even ones write directly, so both kinds of
	// writer compete for the device at once.
	constexpr int kThreads = 8, kCalls = 10000;
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++)
		threads.emplace_back([t] {
			for (int i = 0; i < kCalls; i++) {
				if (i % 2)
					vov_log_fun(VOV_LOG_ERROR, 0x38, VOV_LOG_OUT_LOGGER, "Tag",
					            "f.c", t, "fn", "thread %d call %d\n", t, i);
				else
					logger_print(VOV_LOG_ERROR, "Tag", "thread %d call %d\n", t,
					             i);
			}
		});
	for (auto &thread : threads)
		thread.join();

	// Read only after all threads have been joined, so the 80000 records are complete.
	auto records = new_records();
	ASSERT_EQ(records.size(), size_t{kThreads} * kCalls);
	std::vector<int> next(kThreads, 0);
	for (const auto &record : records) {
		ASSERT_TRUE(record.well_formed());
		ASSERT_EQ(record.tag(), "Tag");
		int thread = -1, call = -1;
		std::string message = record.message();
		const char *text = message.c_str();
		// The prefix holds the thread's number, so the text is found by skipping past "[fn]",
		// whose four characters are the + 4. Records from the direct writer have no prefix and are
		// parsed from the start.
		if (message.rfind("[f.c]:[", 0) == 0)
			text = std::strchr(text, ']') + 1, text = std::strstr(text, "[fn]") + 4;
		ASSERT_EQ(std::sscanf(text, "thread %d call %d\n", &thread, &call), 2) << message;
		// The calls of one thread must appear in their own order with no gap or repeat, while
		// those of different threads may mix freely. The sscanf check above has to pass first,
		// since the thread number read there is the index.
		ASSERT_EQ(call, next[thread]++) << message;
	}
}

TEST(LogWithoutDevice, EveryCallReturnsAndWritesNothing)
{
	// The writer latches its first open, so this runs in a freshly started copy of the binary.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The open must be made to fail before the child's first record. The two layers differ in what
	// they report: vov_log_fun still returns 0, while logger_write returns -1.
	EXPECT_EXIT(
	        {
		        g_device->fail_open(ENOENT);
		        int logged = vov_log_fun(VOV_LOG_ERROR, 0, VOV_LOG_OUT_LOGGER, "T", "f.c",
		                                 1, "fn", "lost\n");
		        int written = logger_write(6, "T", "lost");
		        bool quiet = g_device->records().empty() && g_device->open_count() == 0;
		        std::exit(logged == 0 && written == -1 && quiet && !logger_available() ? 0
		                                                                               : 1);
	        },
	        testing::ExitedWithCode(0), "");
}

} // namespace

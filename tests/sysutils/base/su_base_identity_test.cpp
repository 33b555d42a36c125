/*
 * Runs the identity calls of su_base against a simulated board: model number, version text and
 * device id. The fixture's board supplies the file root, the memory device and the log; a test
 * arranges what it needs there, makes the call, then checks the result, the caller's buffer or the
 * messages logged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "su_base.h"
#include "tests/support/sim_board.h"

namespace {

using testing::ElementsAre;

class SuBaseIdentity : public testing::Test {
protected:
	zercam::test::SimBoard board_;
};

TEST_F(SuBaseIdentity, ModelNumberFromTheFirstCpuinfoLine)
{
	// The value starts after the first colon, less one blank, and ends at the line end: "system
	// type: a: b" gives "a: b", and two blanks leave one. A first line without a colon fails even
	// when a later line has one.
	struct Case {
		const char *cpuinfo;
		int result;
		const char *model;
		const char *message;
	} cases[] = {
	        {"system type\t\t: Z31\ncpu model\t: other\n", 0, "Z31", nullptr},
	        {"system type:Z31 board\n", 0, "Z31 board", nullptr},
	        {"system type:  two blanks\n", 0, " two blanks", nullptr},
	        {"system type: no line end", 0, "no line end", nullptr},
	        {"system type:\n", 0, "", nullptr},
	        {"system type: a: b\n", 0, "a: b", nullptr},
	        {"no colon here\nsecond: line\n", -1, "untouched", "fgets Model Number Error\n"},
	        {"", -1, "untouched", "fgets Model Number Error\n"},
	};
	for (const auto &c : cases) {
		board_.root().write_file("/proc/cpuinfo", c.cpuinfo);
		// Records from earlier rows stay in the log, so each row looks only at what was added
		// after this count.
		size_t first = zercam::test::kernel_log()->records().size();
		char model[128];
		strcpy(model, "untouched");
		EXPECT_EQ(SU_Base_GetModelNumber(model), c.result) << c.cpuinfo;
		EXPECT_STREQ(model, c.model) << c.cpuinfo;
		auto messages = zercam::test::log_messages(first);
		if (c.message)
			EXPECT_THAT(messages, ElementsAre(c.message));
		else
			EXPECT_TRUE(messages.empty());
	}
}

TEST_F(SuBaseIdentity, ModelNumberWithoutCpuinfoOrBuffer)
{
	char model[128] = "untouched";
	EXPECT_EQ(SU_Base_GetModelNumber(model), -1);
	EXPECT_STREQ(model, "untouched");
	EXPECT_EQ(SU_Base_GetModelNumber(nullptr), -1);
	EXPECT_THAT(board_.messages(), ElementsAre("Get Model Number Error\n"));
}

TEST_F(SuBaseIdentity, LongFirstLineIsCutAt127Characters)
{
	std::string line = "model name: " + std::string(200, 'm') + "\n";
	board_.root().write_file("/proc/cpuinfo", line);
	char model[128];
	ASSERT_EQ(SU_Base_GetModelNumber(model), 0);
	// The limit counts the whole line, so the 12 characters before the value leave 127 - 12 = 115
	// for the model.
	EXPECT_EQ(strlen(model), 127u - strlen("model name: "));
}

TEST_F(SuBaseIdentity, VersionText)
{
	char version[32];
	ASSERT_EQ(SU_Base_GetVersionText(version), 0);
	EXPECT_STREQ(version, "SYSUTILS-1.1.1");
	EXPECT_EQ(SU_Base_GetVersionText(nullptr), -1);
}

TEST_F(SuBaseIdentity, DeviceIdIsThreeWordsInByteOrder)
{
	plat::sim::preset_device_id(0x12345678, 0x9ABCDEF0, 0x00000001);
	char devid[64] = "";
	ASSERT_EQ(SU_Base_GetDevID(devid), 0);
	// Lowest byte first: 0x12345678 becomes 78563412.
	EXPECT_STREQ(devid, "78563412f0debc9a01000000");

	// The id is appended to what the buffer holds, so a caller has to pass a terminated string;
	// the later reset to an empty one has the same reason.
	strcpy(devid, "id=");
	ASSERT_EQ(SU_Base_GetDevID(devid), 0);
	EXPECT_STREQ(devid, "id=78563412f0debc9a01000000");

	plat::sim::preset_default_board();
	devid[0] = '\0';
	ASSERT_EQ(SU_Base_GetDevID(devid), 0);
	EXPECT_EQ(strlen(devid), 24u);
	EXPECT_EQ(strspn(devid, "0123456789abcdef"), 24u);
	EXPECT_EQ(SU_Base_GetDevID(nullptr), -1);
}

TEST_F(SuBaseIdentity, DeviceIdFailures)
{
	char devid[64] = "";
	board_.mem().fail_open(EACCES);
	EXPECT_EQ(SU_Base_GetDevID(devid), -1);
	EXPECT_STREQ(devid, "");
	board_.mem().fail_open(0);

	// This device opens but offers no memory window, so the mapping fails where the first half
	// failed at the open.
	plat::register_device("/dev/mem", std::make_shared<plat::sim::PhysMemoryView>([] {
		                      return std::optional<plat::sim::PhysWindow>();
	                      }));
	EXPECT_EQ(SU_Base_GetDevID(devid), -1);
	EXPECT_THAT(board_.messages(),
	            ElementsAre("open /dev/mem failed\n", "SU_Base_GetDevID(): failed\n",
	                        "mmap failed\n", "SU_Base_GetDevID(): failed\n"));
	auto records = zercam::test::kernel_log()->records();
	EXPECT_EQ(records.back().tag(), "base");
	EXPECT_EQ(records.back().priority(), 6);
}

} // namespace

// The system calls the core answers itself: the version, the time, the chip name and registers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/kernel_log.h"
#include "vov_system.h"

namespace {

TEST(SystemInterface, VersionStringAndCalls)
{
	char version[16] = {};
	EXPECT_EQ(VOV_System_GetVersionString(version), 0);
	EXPECT_STREQ(version, "VOV-1.1.1");
	EXPECT_EQ(VOV_System_GetVersionString(nullptr), -1);
	EXPECT_EQ(VOV_System_SetTimeUs(5000000), 0);
	EXPECT_GE(VOV_System_GetTimeUs(), 5000000u);
	EXPECT_NE(VOV_System_GetChipName(), nullptr);

	zercam::test::kernel_log();
	size_t first = zercam::test::kernel_log()->records().size();
	EXPECT_EQ(VOV_System_ReadReg32(0x13540231), 0u) << "an unaligned register";
	EXPECT_THAT(zercam::test::log_messages(first),
	            testing::Contains("VOV_System_ReadReg32(): failed\n"));
}

} // namespace

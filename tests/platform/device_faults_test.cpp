#include "platform/sim/device_faults.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using Call = plat::sim::DeviceFaults::Call;

TEST(DeviceFaults, EveryCallFaultHoldsUntilCleared)
{
	plat::sim::DeviceFaults faults;
	EXPECT_EQ(faults.check(Call::open), 0);
	faults.fail_open(ENOENT);
	faults.fail_writes(EIO);
	EXPECT_EQ(faults.check(Call::open), ENOENT);
	EXPECT_EQ(faults.check(Call::open), ENOENT);
	EXPECT_EQ(faults.check(Call::write), EIO);
	EXPECT_EQ(faults.check(Call::read), 0);
	faults.fail_open(0);
	EXPECT_EQ(faults.check(Call::open), 0);
	EXPECT_EQ(faults.check(Call::write), EIO);
}

TEST(DeviceFaults, RequestFaultsAreByRequestNumber)
{
	plat::sim::DeviceFaults faults;
	faults.fail_request(0x1234, EINVAL);
	EXPECT_EQ(faults.check_request(0x1234), EINVAL);
	EXPECT_EQ(faults.check_request(0x1235), 0);
	faults.fail_request(0x1234, 0);
	EXPECT_EQ(faults.check_request(0x1234), 0);
}

TEST(DeviceFaults, NthCallFailsOnceAndCountsOnlyItsKind)
{
	plat::sim::DeviceFaults faults;
	faults.fail_nth(Call::read, 3, EINTR);
	faults.fail_nth(Call::request, 1, EAGAIN);
	EXPECT_EQ(faults.check(Call::read), 0);
	EXPECT_EQ(faults.check(Call::write), 0);
	EXPECT_EQ(faults.check(Call::read), 0);
	EXPECT_EQ(faults.check(Call::read), EINTR);
	EXPECT_EQ(faults.check(Call::read), 0);
	EXPECT_EQ(faults.check_request(7), EAGAIN);
	EXPECT_EQ(faults.check_request(7), 0);
}

TEST(DeviceFaults, WriteCapAndClear)
{
	plat::sim::DeviceFaults faults;
	EXPECT_EQ(faults.write_allowance(100), 100u);
	faults.limit_writes(3);
	EXPECT_EQ(faults.write_allowance(100), 3u);
	EXPECT_EQ(faults.write_allowance(2), 2u);
	faults.fail_open(EPERM);
	faults.clear();
	EXPECT_EQ(faults.write_allowance(100), 100u);
	EXPECT_EQ(faults.check(Call::open), 0);
}

} // namespace

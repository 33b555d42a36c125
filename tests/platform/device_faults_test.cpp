/*
 * Checks how injected faults are armed, counted and dropped, first on a bare DeviceFaults object
 * and then through the simulated devices that own one. A standing fault answers its kind of call
 * until it is set to 0 or cleared, an N-th-call fault is used up by the one call it hits, and
 * partial writes are handed out by count. The last test arms the helper inside a device and
 * watches the fault come out of open as -1 with errno set.
 */
#include "platform/sim/device_faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>

#include "platform/sim/kernel_log.h"
#include "platform/sim/phys_memory_view.h"
#include "platform/sim/power_state.h"
#include "platform/sim/rtc_device.h"
#include "tests/support/temp_root.h"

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
	// Reads are counted apart from writes: the write between the first two reads does not move the
	// count, so the third read gets EINTR and the fourth succeeds.
	faults.fail_nth(Call::read, 3, EINTR);
	faults.fail_nth(Call::request, 1, EAGAIN);
	EXPECT_EQ(faults.check(Call::read), 0);
	EXPECT_EQ(faults.check(Call::write), 0);
	EXPECT_EQ(faults.check(Call::read), 0);
	EXPECT_EQ(faults.check(Call::read), EINTR);
	EXPECT_EQ(faults.check(Call::read), 0);
	// A request checked by number also counts as a Call::request, so the fault armed for the first
	// request hits number 7.
	EXPECT_EQ(faults.check_request(7), EAGAIN);
	EXPECT_EQ(faults.check_request(7), 0);
}

TEST(DeviceFaults, WriteCapAndClear)
{
	plat::sim::DeviceFaults faults;
	EXPECT_EQ(faults.write_allowance(100), 100u);
	faults.limit_writes(3);
	EXPECT_EQ(faults.write_allowance(100), 3u);
	// The cap is an upper limit: with a cap of 3, 100 bytes become 3 but 2 stay 2.
	EXPECT_EQ(faults.write_allowance(2), 2u);
	faults.fail_open(EPERM);
	faults.clear();
	EXPECT_EQ(faults.write_allowance(100), 100u);
	EXPECT_EQ(faults.check(Call::open), 0);
}

TEST(DeviceFaults, PartialWritesLastTheirCountOrForEver)
{
	plat::sim::DeviceFaults faults;
	EXPECT_FALSE(faults.next_partial_write());
	faults.write_partly({300, EIO, std::chrono::milliseconds(5)}, 2);
	for (int i = 0; i < 2; i++) {
		auto write = faults.next_partial_write();
		ASSERT_TRUE(write) << i;
		EXPECT_EQ(write->taken, 300);
		EXPECT_EQ(write->error, EIO);
		EXPECT_EQ(write->stall, std::chrono::milliseconds(5));
	}
	EXPECT_FALSE(faults.next_partial_write());
	// A count of -1 is not used up by the three takes below; clear ends it.
	faults.write_partly({0, EINTR}, -1);
	for (int i = 0; i < 3; i++)
		EXPECT_TRUE(faults.next_partial_write()) << i;
	faults.clear();
	EXPECT_FALSE(faults.next_partial_write());
}

TEST(DeviceFaults, StandingFaultIsReadWithoutCountingACall)
{
	plat::sim::DeviceFaults faults;
	faults.fail_nth(Call::open, 1, EIO);
	// The armed N-th fault does not show here and is not used up either. The check below is
	// therefore the first counted open, and its EIO shows that the N-th fault goes before the
	// standing EACCES.
	EXPECT_EQ(faults.standing(Call::open), 0);
	faults.fail_open(EACCES);
	EXPECT_EQ(faults.standing(Call::open), EACCES);
	EXPECT_EQ(faults.check(Call::open), EIO);
}

// Every simulated device takes its faults from the shared helper: the N-th open fails once.
struct SimulatedDevice {
	const char *name;
	std::function<std::shared_ptr<plat::SimDevice>()> make;
	std::function<plat::sim::DeviceFaults &(plat::SimDevice &)> faults;
};

// Keeps the concrete type inside the lambda, so that a table of plain SimDevice pointers can still
// reach faults(). The static_cast holds only for a device built by the same row's make.
template <class Device>
SimulatedDevice device(const char *name, std::function<std::shared_ptr<Device>()> make)
{
	return {name, make, [](plat::SimDevice &d) -> plat::sim::DeviceFaults & {
		        return static_cast<Device &>(d).faults();
	        }};
}

TEST(DeviceFaults, EverySimulatedDeviceFailsItsNthOpen)
{
	zercam::test::TempRoot root;
	const SimulatedDevice devices[] = {
	        device<plat::sim::KernelLogDevice>(
	                "kernel log",
	                [] { return std::make_shared<plat::sim::KernelLogDevice>(); }),
	        device<plat::sim::RtcDevice>(
	                "rtc", [] { return std::make_shared<plat::sim::RtcDevice>(); }),
	        device<plat::sim::PowerStateDevice>(
	                "power state",
	                [] { return std::make_shared<plat::sim::PowerStateDevice>(); }),
	        device<plat::sim::PhysMemoryView>(
	                "physical memory", [] { return plat::sim::PhysMemoryView::whole_space(); }),
	};
	for (const auto &d : devices) {
		SCOPED_TRACE(d.name);
		auto sim = d.make();
		d.faults(*sim).fail_nth(Call::open, 2, EIO);
		int first = sim->open(O_RDWR);
		EXPECT_GE(first, 0);
		// Cleared so that an EIO left by an earlier call cannot pass for this one.
		errno = 0;
		EXPECT_EQ(sim->open(O_RDWR), -1);
		EXPECT_EQ(errno, EIO);
		int third = sim->open(O_RDWR);
		EXPECT_GE(third, 0);
		sim->close(first);
		sim->close(third);
	}
}

} // namespace

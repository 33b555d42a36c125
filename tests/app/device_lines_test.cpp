// The GPIO lines against simulated sysfs attributes (each write replaces the value), the speaker
// switch against a recording "./gpiotool", the ADC against its simulated device and the SD card
// against a mount table and a mounted file system of known size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/adc_requests.h"
#include "platform/sim/adc_device.h"
#include "platform/sim/sysfs_gpio.h"
#include "qv_device.h"
#include "tests/support/capture.h"
#include "tests/support/temp_root.h"

namespace {

using plat::sim::DeviceFaults;
using testing::ElementsAre;
using testing::HasSubstr;
using zercam::test::printed_by;

// Each fixture puts a simulated device, script or file in place of the real one; a case sets its
// state, calls the device functions and compares the return value, the printed text and, where
// there is one, the log of what reached the device. Logs are compared whole, so an extra, missing
// or reordered step fails a case. The GPIO and ADC tables therefore start each row with a new
// simulator, while the speaker and SD card cases work on files under a temporary root. The speaker
// fixture moves the working directory of the whole process and puts it back afterwards.
const std::vector<int> kPins = {38, 49, 50, 60, 62};

class GpioTest : public testing::Test {
protected:
	void SetUp() override { gpio_ = plat::sim::SysfsGpio::install(kPins); }
	void TearDown() override { gpio_->uninstall(); }

	// Drops the log, attributes and faults of the previous table row. The old simulator is
	// uninstalled first, because the assignment alone would install the new one while the old one
	// was still in place.
	void fresh_lines()
	{
		gpio_->uninstall();
		gpio_ = plat::sim::SysfsGpio::install(kPins);
	}

	std::unique_ptr<plat::sim::SysfsGpio> gpio_;
};

TEST_F(GpioTest, OutputLinesHoldTheirValueAfterEachCall)
{
	const struct {
		const char *call;
		std::function<int()> set;
		int pin;
		const char *value;
	} rows[] = {
	        {"Qv_Gpio62Set(0x1FF)", [] { return Qv_Gpio62Set(0x1FF); }, 62, "255"},
	        {"Qv_Gpio62Set(0)", [] { return Qv_Gpio62Set(0); }, 62, "0"},
	        {"Qv_Gpio60Set(5)", [] { return Qv_Gpio60Set(5); }, 60, "1"},
	        {"Qv_Gpio60Set(0)", [] { return Qv_Gpio60Set(0); }, 60, "0"},
	        {"Qv_Gpio50Set(2)", [] { return Qv_Gpio50Set(2); }, 50, "1"},
	        {"Qv_Gpio49Set(0)", [] { return Qv_Gpio49Set(0); }, 49, "0"},
	        {"Qv_Gpio49Set(255)", [] { return Qv_Gpio49Set(255); }, 49, "1"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.call);
		fresh_lines();
		// Longer than anything written: a write that did not replace it would leave a tail.
		gpio_->set_attribute(row.pin, "value", "777");
		// Starts inverted, so the call has to clear it for the written value to mean the level
		// asked for. Presetting an attribute leaves no log entry.
		gpio_->set_attribute(row.pin, "active_low", "1");
		EXPECT_EQ(row.set(), 0);
		const std::string line = "gpio" + std::to_string(row.pin);
		// The order counts: sysfs offers a line's attributes only once it is exported, and
		// active_low changes the meaning of value, so it is settled before the value is written.
		EXPECT_THAT(gpio_->log().texts(),
		            ElementsAre("export " + std::to_string(row.pin),
		                        line + "/direction out", line + "/active_low 0",
		                        line + "/value " + std::string(row.value)));
		EXPECT_EQ(gpio_->attribute(row.pin, "value"), row.value);
		// A second call finds the pin exported, which sysfs refuses, and goes on.
		EXPECT_EQ(row.set(), 0);
		EXPECT_EQ(gpio_->attribute(row.pin, "direction"), "out");
	}
}

TEST_F(GpioTest, InputLineIsReadAsADigit)
{
	gpio_->set_attribute(38, "value", "1");
	gpio_->set_attribute(38, "active_low", "1");
	EXPECT_EQ(Qv_Gpio38Get(), 1);
	// Line 38 is read as it is wired: its active_low is left alone.
	EXPECT_THAT(gpio_->log().texts(), ElementsAre("export 38", "gpio38/direction in"));
	gpio_->set_attribute(38, "value", "0");
	EXPECT_EQ(Qv_Gpio38Get(), 0);

	unsigned char level = 9;
	gpio_->set_attribute(38, "value", "1");
	// With 0 as its second argument the call reads: the level goes through the pointer and the
	// return value is only the status. Unlike Qv_Gpio38Get it also clears active_low, which was
	// set to 1 above.
	EXPECT_EQ(gpio_sysfs_access(38, 0, &level), 0);
	EXPECT_EQ(level, 1);
	EXPECT_EQ(gpio_->attribute(38, "direction"), "in");
	EXPECT_EQ(gpio_->attribute(38, "active_low"), "0");
}

TEST_F(GpioTest, FailuresAreReportedWithTheFileTheyHappenedOn)
{
	const std::string value62 = "/sys/class/gpio/gpio62/value";
	// clang-format off
	const struct {
		const char *name;
		std::string path;
		// The kind of call that fails on this path; the other calls on the same file still work.
		DeviceFaults::Call call;
		const char *printed;
	} rows[] = {
	        {"export cannot be opened", "/sys/class/gpio/export", DeviceFaults::Call::open, "open /sys/class/gpio/export error !"},
	        {"direction cannot be opened", "/sys/class/gpio/gpio62/direction", DeviceFaults::Call::open, "open /sys/class/gpio/gpio62/direction error !"},
	        {"active_low cannot be written", "/sys/class/gpio/gpio62/active_low",
	         DeviceFaults::Call::write, "write /sys/class/gpio/gpio62/active_low error !"},
	        {"value cannot be opened", value62, DeviceFaults::Call::open, "open /sys/class/gpio/gpio62/value error !"},
	        {"value cannot be written", value62, DeviceFaults::Call::write, "write /sys/class/gpio/gpio62/value error !"},
	};
	// clang-format on
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		fresh_lines();
		// Set after fresh_lines, since a fault belongs to the simulator it was set on and would
		// vanish with the old one.
		gpio_->faults(row.path).fail_every(row.call, EIO);
		int result = 0;
		// The comparison is exact, so a failed step may print its own message and nothing from
		// later steps. A failure to open export ends the call, whereas a refused export of a line
		// already exported does not.
		EXPECT_EQ(printed_by([&] { result = Qv_Gpio62Set(1); }), row.printed);
		EXPECT_EQ(result, -1);
	}
}

TEST_F(GpioTest, InputReadFailures)
{
	const std::string value38 = "/sys/class/gpio/gpio38/value";
	gpio_->faults(value38).fail_reads(EIO);
	int result = 0;
	// A failed read returns 0, the same as a low line, so only the printed text tells them apart;
	// a failure to open export returns -1 instead. This function ends its message with a newline,
	// gpio_sysfs_access does not.
	EXPECT_EQ(printed_by([&] { result = Qv_Gpio38Get(); }),
	          "read /sys/class/gpio/gpio38/value error !\n");
	EXPECT_EQ(result, 0);

	unsigned char level = 9;
	EXPECT_EQ(printed_by([&] { result = gpio_sysfs_access(38, 0, &level); }),
	          "read /sys/class/gpio/gpio38/value error !");
	EXPECT_EQ(result, -1);
	EXPECT_EQ(level, 9) << "a failed read is no level";

	// The read fault on value is still set, but export is opened first, so only its message
	// appears.
	gpio_->faults("/sys/class/gpio/export").fail_open(EACCES);
	EXPECT_EQ(printed_by([&] { result = Qv_Gpio38Get(); }),
	          "open /sys/class/gpio/export error !\n");
	EXPECT_EQ(result, -1);
	EXPECT_EQ(gpio_sysfs_access(62, 1, nullptr), -1);
}

// "./gpiotool" is a script in the working directory that appends its arguments to a log.
class SpeakerSwitchTest : public testing::Test {
protected:
	void SetUp() override
	{
		// Saved before the move, since TearDown needs it to return. The tool is named relative to
		// the working directory, so the process itself has to be inside the temporary root.
		ASSERT_NE(getcwd(previous_cwd_, sizeof previous_cwd_), nullptr);
		ASSERT_EQ(chdir(root_.path().c_str()), 0);
	}
	void TearDown() override { ASSERT_EQ(chdir(previous_cwd_), 0); }

	// The arguments are logged before BODY runs, so a body that exits with an error still leaves
	// its entry. An empty body leaves the script with the status of echo, which is 0 when the log
	// can be written.
	void write_tool(const std::string &body)
	{
		root_.write_file("/gpiotool", "#!/bin/sh\necho \"$*\" >> gpiotool.log\n" + body);
		std::filesystem::permissions(root_.host_path("/gpiotool"),
		                             std::filesystem::perms::owner_all);
	}

	zercam::test::TempRoot root_;
	char previous_cwd_[PATH_MAX] = {};
};

TEST_F(SpeakerSwitchTest, OnDrivesTheLineLowOffHigh)
{
	write_tool("");
	EXPECT_EQ(Qv_GpioB31Write(1), 0);
	EXPECT_EQ(Qv_GpioB31Write(0), 0);
	EXPECT_EQ(Qv_GpioB31Write(7), 0);
	// The log grows over the three calls, so it also proves their order. The switch is inverted: 1
	// and 7 both count as on and give out0, while 0 gives out1.
	EXPECT_EQ(root_.read_file("/gpiotool.log"), "B 31 out0\nB 31 out1\nB 31 out0\n");
}

TEST_F(SpeakerSwitchTest, AFailingOrMissingToolIsAFailure)
{
	write_tool("exit 3\n");
	int result = 0;
	EXPECT_EQ(printed_by([&] { result = Qv_GpioB31Write(1); }),
	          "./gpiotool B 31 out0 failed\n");
	EXPECT_EQ(result, -1);
	std::filesystem::remove(root_.host_path("/gpiotool"));
	// Captured but not compared: with the tool gone only the result matters.
	printed_by([&] { result = Qv_GpioB31Write(0); });
	EXPECT_EQ(result, -1);
}

class AdcTest : public testing::Test {
protected:
	void SetUp() override { plat::register_device("/dev/za_adc_aux_0", adc_); }
	void TearDown() override { plat::unregister_device("/dev/za_adc_aux_0"); }

	// Shared with the device registry, so the test can set faults beforehand and read the log
	// after the device has been closed.
	std::shared_ptr<plat::sim::AdcDevice> adc_ = std::make_shared<plat::sim::AdcDevice>();
};

TEST_F(AdcTest, OneReadingAtTheReferenceVoltage)
{
	adc_->set_sample(1234);
	EXPECT_EQ(Qv_AdcRead(), 1234);
	// The reference is set before the converter is enabled, and the converter is disabled before
	// its descriptor is closed.
	EXPECT_THAT(adc_->log().texts(),
	            ElementsAre("open", "vref 1800", "enable", "read", "disable", "close"));
}

TEST_F(AdcTest, FailuresReturnMinusOneAndStillSwitchTheConverterOff)
{
	// clang-format off
	const struct {
		const char *name;
		std::function<void(plat::sim::AdcDevice &)> fault;
		// A refused reference is only reported: the reading goes on and returns the sample, 77. A
		// read that fails or yields just two bytes returns -1.
		int result;
		const char *printed;
		// Once the device is open, every fault here still ends in disable and close; after a
		// failed open there is nothing to undo.
		std::vector<std::string> events;
	} rows[] = {
	        {"device cannot be opened", [](auto &adc) { adc.faults().fail_open(ENOENT); }, -1, "sample_adc:open error !\n", {"open failed"}},
	        {"read fails",
	         [](auto &adc) { adc.faults().fail_reads(EIO); },
	         -1,
	         "sample_adc:read error !\n",
	         {"open", "vref 1800", "enable", "read", "disable", "close"}},
	        {"read gives two bytes",
	         [](auto &adc) { adc.limit_reads(2); },
	         -1,
	         "sample_adc:read error !\n",
	         {"open", "vref 1800", "enable", "read", "disable", "close"}},
	        {"reference refused",
	         [](auto &adc) { adc.faults().fail_request(plat::adc::kAdcSetVref, EINVAL); },
	         77,
	         "Failed to set reference voltage!\n",
	         {"open", "vref 1800", "enable", "read", "disable", "close"}},
	};
	// clang-format on
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		adc_ = std::make_shared<plat::sim::AdcDevice>();
		// Registering under the same path puts this row's device in place of the previous one, and
		// TearDown removes whichever is there by its path.
		plat::register_device("/dev/za_adc_aux_0", adc_);
		adc_->set_sample(77);
		row.fault(*adc_);
		int result = 0;
		EXPECT_EQ(printed_by([&] { result = Qv_AdcRead(); }), row.printed);
		EXPECT_EQ(result, row.result);
		EXPECT_EQ(adc_->log().texts(), row.events);
	}
}

class SdCardTest : public testing::Test {
protected:
	zercam::test::TempRoot root_;
};

TEST_F(SdCardTest, MountedWhenTheMountTableNamesTheCard)
{
	// The card counts only when the second field of an entry is exactly its mount point. Longer
	// paths that begin with it do not match, nor does the same path as the first field, and a near
	// match on an earlier line must not end the search.
	const struct {
		const char *mounts;
		int result;
	} rows[] = {
	        {"rootfs / rootfs rw 0 0\n/dev/mmcblk0p1 /tmp/mnt/sdcard vfat rw 0 0\n", 1},
	        {"rootfs / rootfs rw 0 0\ntmpfs /tmp tmpfs rw 0 0\n", 0},
	        {"/dev/mmcblk0p1 /tmp/mnt/sdcard2 vfat rw 0 0\n", 0},
	        {"/dev/mmcblk0p1 /tmp/mnt/sdcard/photos vfat rw 0 0\n", 0},
	        {"/tmp/mnt/sdcard /mnt/copy none rw,bind 0 0\n", 0},
	        {"/dev/sda1 /tmp/mnt/sdcard2 ext4 rw 0 0\n/dev/mmcblk0p1 /tmp/mnt/sdcard vfat rw 0 "
	         "0\n",
	         1},
	        {"", 0},
	};
	for (const auto &row : rows) {
		root_.write_file("/proc/mounts", row.mounts);
		EXPECT_EQ(Qv_SdCardIsMounted(), row.result) << row.mounts;
	}
	// Without a table the answer is unknown, so the result is -1, not the 0 of an empty table.
	std::filesystem::remove(root_.host_path("/proc/mounts"));
	int result = 0;
	EXPECT_EQ(printed_by([&] { result = Qv_SdCardIsMounted(); }), "open /proc/mounts error");
	EXPECT_EQ(result, -1);
}

TEST_F(SdCardTest, SizesOfAMountedCardInMebibytes)
{
	const std::string card = root_.host_path("/tmp/mnt/sdcard");
	std::filesystem::create_directories(card);
	// The test program has a user namespace of its own, so it may have a mount namespace too.
	if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
		GTEST_SKIP() << "no private mount namespace here: " << strerror(errno);
	// 7,741,440 blocks of 4096 bytes: a tmpfs of that size takes no memory until written.
	ASSERT_EQ(mount("card", card.c_str(), "tmpfs", 0, "size=30240m"), 0) << strerror(errno);
	uint32_t total = 0, free = 0;
	EXPECT_EQ(Qv_SdCardGetSize(&total, &free), 0);
	// 7,741,440 x 4096 is 31,708,938,240 bytes, which divided by 1,048,576 gives 30240. The byte
	// count does not fit 32 bits, so the calculation must not pass through a 32-bit product.
	EXPECT_EQ(total, 30240u);
	EXPECT_EQ(free, 30240u);
	// A card is there: only the missing place for the answer fails these.
	printed_by([&] {
		EXPECT_EQ(Qv_SdCardGetSize(nullptr, &free), -1);
		EXPECT_EQ(Qv_SdCardGetSize(&total, nullptr), -1);
	});
	// Unmounted before the temporary root goes away, as a mounted directory cannot be removed.
	EXPECT_EQ(umount(card.c_str()), 0);
}

TEST_F(SdCardTest, SizeWithoutACardOrPlaceForTheAnswer)
{
	// The order of the rows matters: both share one root, and the second creates the directory
	// that the first needs to be absent.
	const struct {
		const char *name;
		bool mount_point_exists;
	} rows[] = {
	        {"no mount point", false},
	        // The host's own disk is under an empty mount point: its size is not the card's.
	        {"nothing mounted on the mount point", true},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		if (row.mount_point_exists)
			std::filesystem::create_directories(root_.host_path("/tmp/mnt/sdcard"));
		// Two different nonzero values, so a failed call that cleared, set or swapped either of
		// them would show.
		uint32_t total = 5, free = 6;
		int result = 0;
		// Both rows expect the same message, although statfs succeeds on a plain directory by
		// describing the file system around it. An existing directory is therefore not enough to
		// count as a card.
		EXPECT_EQ(printed_by([&] { result = Qv_SdCardGetSize(&total, &free); }),
		          "error, statfs failed !\n");
		EXPECT_EQ(result, -1);
		EXPECT_EQ(total, 5u);
		EXPECT_EQ(free, 6u);
	}
}

} // namespace

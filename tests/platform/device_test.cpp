/*
 * Drives the device layer from its path handling up to a fully simulated set of devices. A path is
 * first resolved under the ZERCAM_ROOT prefix, then goes to a registered SimDevice or to the
 * kernel, except that host memory, the power state and the host clock are refused. Registration
 * and environment variables are process-wide state, so tests unregister what they add, and those
 * that switch the simulation on or need a fresh memory space run in a child process.
 */
#include "platform/device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fixed_path.h"
#include "platform/sim/default_devices.h"
#include "platform/sim/phys_memory.h"
#include "platform/sim/phys_memory_view.h"
#include "platform/sim/zvpu/encoder_device.h"
#include "platform/simulator_hooks.h"
#include "tests/support/capture.h"
#include "tests/support/child_deadline.h"
#include "tests/support/temp_root.h"

namespace {

using namespace std::chrono_literals;
using zercam::test::holds;
using zercam::test::TempRoot;

TEST(FixedPath, ResolvesUnderTheRoot)
{
	TempRoot root;
	// An absolute path gets the root in front, a relative one is left as it is.
	EXPECT_STREQ(plat::FixedPath("/proc/cmdline").c_str(),
	             (root.path() + "/proc/cmdline").c_str());
	EXPECT_STREQ(plat::FixedPath("vuro.log").c_str(), "vuro.log");

	// Slashes at the end of the root must be dropped, or they would pile up before the path's own
	// slash.
	setenv("ZERCAM_ROOT", (root.path() + "//").c_str(), 1);
	EXPECT_STREQ(plat::FixedPath("/etc/init.d/rcS").c_str(),
	             (root.path() + "/etc/init.d/rcS").c_str());
	unsetenv("ZERCAM_ROOT");
	EXPECT_STREQ(plat::FixedPath("/etc/init.d/rcS").c_str(), "/etc/init.d/rcS");
}

// A path resolves up to the last byte the buffer holds (the terminator's) and is refused one byte
// later, whether or not the root prefixes it.
TEST(FixedPath, ResolvesWhatFitsAndRefusesWhatDoesNot)
{
	TempRoot root;
	// PATH_MAX counts the terminator, so a resolved path has at most PATH_MAX - 1 characters, and
	// the root uses up part of them. With a PATH_MAX of 4096 and a root of 20 characters, 4075 are
	// left: a slash and 4074 letters fit, one letter more does not.
	const size_t room = PATH_MAX - 1 - root.path().size();
	struct Case {
		std::string path;
		int error;
	};
	// clang-format off
	const Case cases[] = {
		{"/proc/cmdline",                  0},
		{"vuro.log",                       0},
		{"",                               0},
		{"/" + std::string(room - 1, 'a'), 0},
		{"/" + std::string(room, 'a'),     ENAMETOOLONG},
		{std::string(PATH_MAX - 1, 'a'),   0},
		{std::string(PATH_MAX, 'a'),       ENAMETOOLONG},
	};
	// clang-format on
	for (const Case &c : cases) {
		SCOPED_TRACE(c.path.size());
		const plat::FixedPath fixed(c.path);
		EXPECT_EQ(fixed.error(), c.error);
		const std::string resolved =
		        c.path.starts_with('/') ? root.path() + c.path : c.path;
		// A refused path reads as an empty string, not as a shortened one that could name another
		// file.
		EXPECT_EQ(fixed.c_str(), c.error ? std::string() : resolved);
	}
}

// A device that shows every call the layer routes to it.
class ProbeDevice : public plat::SimDevice {
public:
	int open(int) override
	{
		// An eventfd is a real kernel descriptor that poll can wait on. It starts at 0, so it is
		// not readable until raise_event adds to it.
		int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
		last_fd = fd;
		return fd;
	}
	void close(int fd) override
	{
		closed++;
		::close(fd);
	}
	ssize_t write(int, const void *buf, size_t count) override
	{
		auto *bytes = static_cast<const char *>(buf);
		// One record for each call, so a test can tell a single write from several.
		records.emplace_back(bytes, bytes + count);
		return static_cast<ssize_t>(count);
	}
	int ioctl(int, unsigned long request, uintptr_t arg) override
	{
		// The answer is stored through the argument, so a request sent to this device must carry a
		// pointer to an int.
		last_request = request;
		*reinterpret_cast<int *>(arg) = 1234;
		return 0;
	}
	void *mmap(void *addr, size_t length, int prot, int flags, int, off_t offset) override
	{
		// Anonymous memory stands in for device memory, sized for a mapping that starts at offset
		// 0. The mapping keeps the memory alive after its descriptor is closed.
		int memory = memfd_create("probe", MFD_CLOEXEC);
		if (ftruncate(memory, static_cast<off_t>(length)) != 0)
			return MAP_FAILED;
		void *mapping = ::mmap(addr, length, prot, flags, memory, offset);
		::close(memory);
		return mapping;
	}
	// Makes the open descriptor readable, as a driver signalling an event would.
	void raise_event()
	{
		uint64_t one = 1;
		// An eventfd takes its value as exactly 8 bytes.
		ASSERT_EQ(::write(last_fd, &one, sizeof one), 8);
	}

	int last_fd = -1;
	int closed = 0;
	unsigned long last_request = 0;
	std::vector<std::string> records;
};

TEST(DeviceLayer, RegisteredDeviceAnswersEveryCall)
{
	TempRoot root;
	auto probe = std::make_shared<ProbeDevice>();
	plat::register_device("/dev/probe", probe);

	int fd = plat::dev_open("/dev/probe", O_RDWR);
	ASSERT_GE(fd, 0);
	EXPECT_TRUE(plat::is_simulated(fd));

	int value = 0;
	EXPECT_EQ(plat::dev_ioctl(fd, 0xc0045002ul, &value), 0);
	EXPECT_EQ(value, 1234);
	EXPECT_EQ(probe->last_request, 0xc0045002ul);

	void *mapping = plat::dev_mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	ASSERT_NE(mapping, MAP_FAILED);
	static_cast<char *>(mapping)[100] = 7;
	EXPECT_EQ(plat::dev_munmap(mapping, 4096), 0);

	struct pollfd waiting = {fd, POLLIN, 0};
	// With no event raised and a timeout of 0 the poll finds nothing; after raise_event the same
	// entry is ready.
	EXPECT_EQ(plat::dev_poll(&waiting, 1, 0), 0);
	probe->raise_event();
	EXPECT_EQ(plat::dev_poll(&waiting, 1, 1000), 1);

	char first[] = "ab", second[] = "cde";
	struct iovec pieces[2] = {{first, 2}, {second, 3}};
	// The pieces must reach the device as one write: 2 and 3 bytes arrive as a single record of 5.
	// A device that takes each write as a whole record would otherwise see two broken ones.
	EXPECT_EQ(plat::dev_writev(fd, pieces, 2), 5);
	ASSERT_EQ(probe->records.size(), 1u);
	EXPECT_EQ(probe->records[0], "abcde");

	EXPECT_EQ(plat::dev_close(fd), 0);
	EXPECT_EQ(probe->closed, 1);
	// The layer has to forget a closed descriptor, because the kernel may give the same number to
	// an ordinary file next.
	EXPECT_FALSE(plat::is_simulated(fd));
	plat::unregister_device("/dev/probe");
}

TEST(DeviceLayer, UnregisteredPathReachesTheKernelUnderTheRoot)
{
	TempRoot root;
	root.write_file("/dev/plainfile", "kernel bytes");
	int fd = plat::dev_open("/dev/plainfile", O_RDONLY);
	ASSERT_GE(fd, 0);
	EXPECT_FALSE(plat::is_simulated(fd));
	// Zeroed, so the 12 bytes read are followed by a terminator for the string comparison.
	char buf[32] = {};
	EXPECT_EQ(plat::dev_read(fd, buf, sizeof buf), 12);
	EXPECT_STREQ(buf, "kernel bytes");
	EXPECT_EQ(plat::dev_close(fd), 0);

	EXPECT_EQ(plat::dev_open("/dev/absent", O_RDONLY), -1);
	EXPECT_EQ(errno, ENOENT);
	EXPECT_EQ(plat::dev_access("/dev/plainfile", R_OK), 0);
}

TEST(DeviceLayer, RealPhysicalMemoryIsNeverOpened)
{
	// Without a root these paths mean the host's own devices.
	unsetenv("ZERCAM_ROOT");
	for (const char *path : {"/dev/mem", "/dev/rmem", "/sys/power/state"}) {
		errno = 0;
		EXPECT_EQ(plat::dev_open(path, O_RDWR), -1) << path;
		EXPECT_EQ(errno, EACCES) << path;
		// The access check refuses as well, so a caller that probes before opening gets the same
		// answer.
		EXPECT_EQ(plat::dev_access(path, W_OK), -1) << path;
	}

	// A root that leads back to the real device is caught too.
	TempRoot root;
	std::filesystem::create_directories(root.host_path("/dev"));
	// The resolved name lies inside the temporary root, so its text alone does not show that it
	// ends at the host's memory.
	std::filesystem::create_symlink("/dev/mem", root.host_path("/dev/mem"));
	EXPECT_EQ(plat::dev_open("/dev/mem", O_RDWR), -1);
	EXPECT_EQ(errno, EACCES);
}

TEST(DeviceLayer, HostMemoryDevicesAreKnownByTheirNumbers)
{
	struct Case {
		const char *name;
		mode_t mode;
		dev_t device;
		bool refused;
	};
	// The file type and both device numbers decide together. Among character devices of major 1,
	// minors 1, 2 and 4 are refused while 3, 5 and 7 pass, and the pair 1:1 means something else
	// on a block device or a regular file.
	const Case cases[] = {
	        {"mem", S_IFCHR, makedev(1, 1), true},
	        {"kmem", S_IFCHR, makedev(1, 2), true},
	        {"port", S_IFCHR, makedev(1, 4), true},
	        {"null", S_IFCHR, makedev(1, 3), false},
	        {"zero", S_IFCHR, makedev(1, 5), false},
	        {"full", S_IFCHR, makedev(1, 7), false},
	        {"a block device 1:1", S_IFBLK, makedev(1, 1), false},
	        {"a terminal 4:1", S_IFCHR, makedev(4, 1), false},
	        {"a regular file", S_IFREG, makedev(1, 1), false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(plat::is_host_memory_device(c.mode, c.device), c.refused) << c.name;
}

// The real clock is the host's: without the simulated one, it is refused, while a device that
// harms nothing stays usable through any name.
TEST(DeviceLayer, TheHostClockIsRefusedAndHarmlessDevicesStayUsable)
{
	unsetenv("ZERCAM_ROOT");
	// With a simulated clock registered the open would be answered by it, so the refusal can be
	// seen only when there is none.
	if (!plat::registered_device("/dev/rtc0")) {
		errno = 0;
		EXPECT_EQ(plat::dev_open("/dev/rtc0", O_RDONLY), -1);
		EXPECT_EQ(errno, EACCES);
	}
	TempRoot root;
	std::filesystem::create_directories(root.host_path("/dev"));
	// The link leads out of the root just as one to memory would, but to a device that may be
	// used.
	std::filesystem::create_symlink("/dev/null", root.host_path("/dev/sink"));
	int fd = plat::dev_open("/dev/sink", O_WRONLY);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(plat::dev_write(fd, "x", 1), 1);
	EXPECT_EQ(plat::dev_close(fd), 0);
}

TEST(PhysMemory, WordWrittenThroughMemReadsBackThroughRmem)
{
	TempRoot root;
	// Reserves 16 MB from 0x2a00000, so the window ends just before 0x3a00000.
	root.write_file("/proc/cmdline", "console=ttyS1 rmem=16M@0x2a00000 init_vw=1920\n");
	plat::register_device("/dev/mem", plat::sim::PhysMemoryView::whole_space());
	plat::register_device("/dev/rmem", plat::sim::PhysMemoryView::reserved_window());

	const uint32_t addr = 0x2a00000 + 0x1000;
	int mem = plat::dev_open("/dev/mem", O_RDWR | O_SYNC);
	ASSERT_GE(mem, 0);
	// The mapping offset is the physical address itself, so word 3 of this page lies at 0x2a0100c.
	auto *mem_page = static_cast<volatile uint32_t *>(
	        plat::dev_mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, mem, addr));
	ASSERT_NE(mem_page, MAP_FAILED);
	mem_page[3] = 0xfeedf00d;

	int rmem = plat::dev_open("/dev/rmem", O_RDWR);
	ASSERT_GE(rmem, 0);
	// The reserved view takes absolute physical addresses too, not offsets into its window.
	auto *window = static_cast<volatile uint32_t *>(plat::dev_mmap(
	        nullptr, 16u << 20, PROT_READ | PROT_WRITE, MAP_SHARED, rmem, 0x2a00000));
	ASSERT_NE(window, MAP_FAILED);
	// The window starts 0x1000 bytes below the page mapped above, so the same word has index (4096
	// + 12) / 4 = 1027.
	EXPECT_EQ(window[(0x1000 + 12) / 4], 0xfeedf00du);
	EXPECT_EQ(plat::sim::phys_read32(addr + 12), 0xfeedf00du);

	// Written after the window was mapped: the new value shows there only because both share one
	// memory.
	plat::sim::phys_write32(0x2a00000, 0x11223344);
	EXPECT_EQ(window[0], 0x11223344u);

	// Outside the reserved window the view refuses to map.
	errno = 0;
	// The address asked for is 0x3a00000, the first one past the window.
	EXPECT_EQ(
	        plat::dev_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, rmem, 0x2a00000 + (16 << 20)),
	        MAP_FAILED);
	EXPECT_EQ(errno, EINVAL);
	// These two pages start one page before the window and end one page inside it. A partial
	// overlap is not enough.
	EXPECT_EQ(plat::dev_mmap(nullptr, 8192, PROT_READ, MAP_SHARED, rmem, 0x29ff000),
	          MAP_FAILED);

	munmap(const_cast<uint32_t *>(window), 16u << 20);
	munmap(const_cast<uint32_t *>(mem_page), 4096);
	plat::dev_close(rmem);
	plat::dev_close(mem);
	plat::unregister_device("/dev/mem");
	plat::unregister_device("/dev/rmem");
}

TEST(PhysMemory, RmemWithoutCommandLineEntryMapsNothing)
{
	TempRoot root;
	root.write_file("/proc/cmdline", "console=ttyS1\n");
	plat::register_device("/dev/rmem", plat::sim::PhysMemoryView::reserved_window());
	// The open succeeds even with no window to offer; the refusal comes at the mapping.
	int rmem = plat::dev_open("/dev/rmem", O_RDWR);
	ASSERT_GE(rmem, 0);
	EXPECT_EQ(plat::dev_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, rmem, 0x2a00000),
	          MAP_FAILED);
	plat::dev_close(rmem);
	plat::unregister_device("/dev/rmem");
}

TEST(PhysMemory, HelpersRefuseRangesPastTheSpace)
{
	TempRoot root;
	uint32_t word = 0;
	// Four bytes from 0xfffffffe would end 2 bytes past the 4-GiB space, where a 32-bit sum wraps
	// round to 2. Four bytes from 0xfffffffc end exactly at its limit and are accepted.
	EXPECT_FALSE(plat::sim::phys_read(0xfffffffe, &word, 4));
	EXPECT_TRUE(plat::sim::phys_write(0xfffffffc, &word, 4));
}

// Each process in a child of its own, as two programs started without a root: what the first
// writes must not be what the second finds, whatever a program before them left behind.
TEST(PhysMemory, ProcessesWithoutARootKeepTheirSpacesApart)
{
	constexpr uint32_t kAddr = 0x0f000000;
	constexpr uint32_t kPattern = 0x5a17c0de;
	const auto without_root = [] {
		unsetenv("ZERCAM_ROOT");
		unsetenv("ZERCAM_PHYSMEM");
	};
	zercam::test::expect_child_succeeds_within(30s, [&] {
		without_root();
		plat::sim::phys_write32(kAddr, kPattern);
		return holds(plat::sim::phys_read32(kAddr) == kPattern, "the writer lost its word");
	});
	zercam::test::expect_child_succeeds_within(30s, [&] {
		without_root();
		// A word nobody has written reads as 0, so the pattern here could only come from the first
		// child.
		return holds(plat::sim::phys_read32(kAddr) == 0, "the second program saw the word");
	});
}

// A program that switches the simulation on but attaches nothing is told once, however many
// accesses it makes; an attached one hears nothing.
TEST(SimSwitch, AnAccessWithoutASimulatorSaysSoOnce)
{
	struct Case {
		const char *name;
		bool attached;
		size_t lines;
	};
	const Case cases[] = {
	        {"attached", true, 0},
	        {"unattached", false, 1},
	};
	for (const Case &row : cases) {
		SCOPED_TRACE(row.name);
		zercam::test::expect_child_succeeds_within(30s, [&] {
			TempRoot root;
			setenv("ZERCAM_SIM", "1", 1);
			if (!row.attached)
				plat::attach_simulator(nullptr);
			// Three opens are tried while stderr is captured, so a message repeated for each
			// access would count as 3 lines.
			std::string said = zercam::test::written_to_stderr_by([] {
				for (int i = 0; i < 3; i++)
					plat::dev_close(plat::dev_open("/dev/mem", O_RDWR));
			});
			size_t lines = 0;
			// Each search starts one character past the last hit, so a match is counted once.
			for (size_t at = 0;
			     (at = said.find("no simulator is attached", at)) != std::string::npos;
			     at++)
				lines++;
			// The captured text doubles as the failure message, which shows what was really said.
			return holds(lines == row.lines, said.c_str());
		});
	}
}

// "/dev/zvpu" of the simulated camera codes what decoders read unless the environment asks for
// less; a name it does not know is told and leaves the coding on.
TEST(SimSwitch, TheCameraEncoderCodesMosaicsUnlessAskedOtherwise)
{
	using Work = plat::sim::ZvpuConfig::Work;
	struct Case {
		const char *value;
		Work work;
		const char *said;
	};
	const Case cases[] = {
	        {nullptr, Work::mosaic, ""},
	        {"", Work::mosaic, ""},
	        {"mosaic", Work::mosaic, ""},
	        {"pattern", Work::pattern, ""},
	        {"zero", Work::zero, ""},
	        {"zeros", Work::mosaic, "ZERCAM_SIM_ENCODER: zeros is not mosaic, pattern or zero"},
	};
	for (const Case &row : cases) {
		SCOPED_TRACE(row.value ? row.value : "(unset)");
		zercam::test::expect_child_succeeds_within(30s, [&] {
			TempRoot root;
			if (row.value)
				setenv("ZERCAM_SIM_ENCODER", row.value, 1);
			else
				unsetenv("ZERCAM_SIM_ENCODER");
			// Taken out first, so that the device looked up below is the one installed under this
			// row's environment.
			plat::unregister_device("/dev/zvpu");
			std::string said = zercam::test::written_to_stderr_by(
			        [] { plat::sim::install_default_devices(); });
			// The cast gives null both for a missing device and for one of another type, and the
			// check below tests for that before it asks for the work.
			auto device = std::dynamic_pointer_cast<plat::sim::EncoderDevice>(
			        plat::registered_device("/dev/zvpu"));
			// A row with a message needs it somewhere in the output; a row without one demands
			// complete silence.
			return holds(device && device->work() == row.work, "another work") &&
			       holds(*row.said ? said.find(row.said) != std::string::npos
			                       : said.empty(),
			             said.c_str());
		});
	}
}

// No device is registered by hand here: the first open has to bring up the simulation by itself,
// and the child's exit status carries both findings back.
TEST(SimSwitch, SimulationStandsBehindTheDevicePaths)
{
	// Once on, the simulation stays for the process, so the switch is exercised in a child of
	// its own. The test main has put a kernel log behind "/dev/log_main" already, so the clock
	// shows that the other devices came too.
	EXPECT_EXIT(
	        {
		        TempRoot root;
		        setenv("ZERCAM_SIM", "1", 1);
		        int fd = plat::dev_open("/dev/mem", O_RDWR);
		        bool simulated = fd >= 0 && plat::is_simulated(fd);
		        bool clock = plat::registered_device("/dev/rtc0") != nullptr;
		        std::exit(simulated && clock ? 0 : 1);
	        },
	        testing::ExitedWithCode(0), "");
}

} // namespace

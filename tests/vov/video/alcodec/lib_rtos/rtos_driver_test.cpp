/*
 * Checks that the Rtos_Driver calls pass opens, requests and polls to a device registered under a
 * path, and bring its answers back unaltered. The fixture registers a recording device before each
 * test and removes it afterwards, while the test keeps its own pointer to steer the device and
 * read what it recorded. Opens return real eventfds, so polling works on genuine kernel state.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/device.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

namespace {

constexpr const char *kDevicePath = "/dev/zvpu-rtos-test";

// Answers opens with an eventfd (or the descriptor it is told to give) and records every request.
class RecordingDevice : public plat::SimDevice {
public:
	struct Request {
		int fd;
		unsigned long request;
		uintptr_t arg;
	};

	int open(int flags) override
	{
		open_flags = flags;
		if (refuse_open) {
			errno = ENODEV;
			return -1;
		}
		if (give_fd >= 0)
			return give_fd;
		return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	}
	int ioctl(int fd, unsigned long request, uintptr_t arg) override
	{
		requests.push_back({fd, request, arg});
		// An unusual result, so that a caller seeing 17 knows it came from the device and was not
		// reduced to 0 or -1.
		return 17;
	}

	int open_flags = -1;
	bool refuse_open = false;
	int give_fd = -1;
	std::vector<Request> requests;
};

class RtosDriver : public ::testing::Test {
protected:
	void SetUp() override { plat::register_device(kDevicePath, device); }
	void TearDown() override { plat::unregister_device(kDevicePath); }

	std::shared_ptr<RecordingDevice> device = std::make_shared<RecordingDevice>();
};

TEST_F(RtosDriver, RequestsReachTheDeviceUnchanged)
{
	int fd = Rtos_DriverOpen(kDevicePath);
	ASSERT_GE(fd, 0);
	// Only the access mode is compared; further open flags are allowed.
	EXPECT_EQ(device->open_flags & O_ACCMODE, O_RDWR);
	int word = 0;
	EXPECT_EQ(Rtos_DriverIoctl(fd, 0xC004710Cul, &word), 17);
	ASSERT_EQ(device->requests.size(), 1u);
	EXPECT_EQ(device->requests[0].fd, fd);
	EXPECT_EQ(device->requests[0].request, 0xC004710Cul);
	EXPECT_EQ(device->requests[0].arg, reinterpret_cast<uintptr_t>(&word));
	EXPECT_EQ(Rtos_DriverClose(fd), 0);
}

TEST_F(RtosDriver, AFailedOpenIsMinusOne)
{
	device->refuse_open = true;
	EXPECT_EQ(Rtos_DriverOpen(kDevicePath), -1);
	EXPECT_EQ(Rtos_DriverOpen("/dev/zvpu-rtos-test-absent"), -1);
}

// A descriptor 0 is a descriptor like any other.
TEST_F(RtosDriver, DescriptorZeroWorks)
{
	// Descriptor 0 is about to be replaced for the whole process, so the old one is kept to be put
	// back at the end.
	int saved_stdin = dup(0);
	ASSERT_GE(saved_stdin, 0);
	int event = eventfd(0, EFD_CLOEXEC);
	ASSERT_EQ(dup2(event, 0), 0);
	// Drops the second number for the eventfd, leaving 0 as its only descriptor.
	close(event);
	device->give_fd = 0;

	int fd = Rtos_DriverOpen(kDevicePath);
	EXPECT_EQ(fd, 0);
	EXPECT_EQ(Rtos_DriverIoctl(fd, 1, nullptr), 17);
	ASSERT_EQ(device->requests.size(), 1u);
	EXPECT_EQ(device->requests[0].fd, 0);
	Rtos_DriverClose(fd);
	dup2(saved_stdin, 0);
	close(saved_stdin);
}

// The library's flags are 1 priority, 2 input, 4 output: a signalled eventfd is readable and
// writable but has no priority data. (Errors are reported whatever was asked.)
TEST_F(RtosDriver, PollFlagsAskForWhatTheyName)
{
	int fd = Rtos_DriverOpen(kDevicePath);
	ASSERT_GE(fd, 0);
	uint64_t one = 1;
	// Raises the counter from 0 to 1, which makes the descriptor readable.
	ASSERT_EQ(write(fd, &one, sizeof(one)), ssize_t(sizeof(one)));
	struct Row {
		unsigned long flags;
		int ready;
	} rows[] = {
	        {AL_POLL_PRI, 0},
	        {AL_POLL_IN, 1},
	        {AL_POLL_OUT, 1},
	        {AL_POLL_PRI | AL_POLL_ERR, 0},
	        {AL_POLL_PRI | AL_POLL_IN, 1},
	};
	for (const Row &row : rows)
		EXPECT_EQ(Rtos_DriverPoll(fd, 0, row.flags), row.ready) << row.flags;

	uint64_t count;
	// Reading resets the counter to 0, so the same input poll now finds nothing ready. With a
	// timeout of 0 it returns at once.
	ASSERT_EQ(read(fd, &count, sizeof(count)), ssize_t(sizeof(count)));
	EXPECT_EQ(Rtos_DriverPoll(fd, 0, AL_POLL_IN), 0);
	Rtos_DriverClose(fd);
}

} // namespace

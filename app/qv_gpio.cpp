// GPIO lines through the kernel's sysfs interface, and the speaker switch through the board's
// "./gpiotool" program.
#include "qv_device.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/device.h"
#include "platform/unique_fd.h"

namespace qv {

namespace {

constexpr const char *kExportPath = "/sys/class/gpio/export";

// Builds the path of one file in the pin's sysfs directory: pin 38 with "value" gives
// "/sys/class/gpio/gpio38/value". The directory exists only once the pin is exported, so
// export_pin comes first.
std::string pin_file(int pin, const char *attribute)
{
	return "/sys/class/gpio/gpio" + std::to_string(pin) + "/" + attribute;
}

plat::UniqueFd open_file(const std::string &path, int flags)
{
	return plat::UniqueFd(plat::dev_open(path.c_str(), flags));
}

// True only when the whole text went out in a single write; a short write counts as a failure and
// is not resumed.
bool write_text(const plat::UniqueFd &fd, std::string_view text)
{
	return plat::dev_write(fd.get(), text.data(), text.size()) ==
	       static_cast<ssize_t>(text.size());
}

// Replaces the attribute at PATH with TEXT; false (printed) when that fails.
bool write_attribute(const std::string &path, std::string_view text)
{
	plat::UniqueFd fd = open_file(path, O_RDWR);
	if (!fd.valid()) {
		std::printf("open %s error !", path.c_str());
		return false;
	}
	if (!write_text(fd, text)) {
		std::printf("write %s error !", path.c_str());
		return false;
	}
	return true;
}

// Asks sysfs for the pin's files. A pin exported before refuses the request, which leaves it as
// wanted, so the answer is not looked at.
bool export_pin(std::string_view pin)
{
	plat::UniqueFd exporter = open_file(kExportPath, O_WRONLY);
	if (!exporter.valid())
		return false;
	write_text(exporter, pin);
	return true;
}

// Reduces the switch to exactly 1 or 0 and takes the output path of gpio_sysfs_access, whose 0 or
// -1 it returns.
int set_output(int pin, bool on)
{
	unsigned char level = on ? 1 : 0;
	return gpio_sysfs_access(pin, 1, &level);
}

constexpr int kInputPin = 38;

} // namespace

} // namespace qv

using namespace qv;

extern "C" {

// Works in a fixed order: export the pin, set its direction, clear active_low, then write or read
// the value. Clearing active_low makes 1 mean the high level whatever was set before. Writing
// "out" itself drives the line low, so setting an output to 1 passes through low each time.
// Returns 0, or -1 at the first step that fails; for an input, *value is then left unchanged.
int gpio_sysfs_access(int pin, int isOut, unsigned char *value)
{
	if (!value)
		return -1;
	if (!export_pin(std::to_string(pin))) {
		std::printf("open %s error !", kExportPath);
		return -1;
	}
	if (!write_attribute(pin_file(pin, "direction"), isOut ? "out" : "in") ||
	    !write_attribute(pin_file(pin, "active_low"), "0"))
		return -1;
	const std::string value_path = pin_file(pin, "value");
	// The byte is promoted to int, so 1 is written as the decimal text "1", not as the raw byte.
	if (isOut)
		return write_attribute(value_path, std::to_string(*value)) ? 0 : -1;
	plat::UniqueFd fd = open_file(value_path, O_RDONLY);
	if (!fd.valid()) {
		std::printf("open %s error !", value_path.c_str());
		return -1;
	}
	// The kernel gives the level as text, so one character is enough: '1' - '0' is 1.
	char digit = 0;
	if (plat::dev_read(fd.get(), &digit, 1) != 1) {
		std::printf("read %s error !", value_path.c_str());
		return -1;
	}
	*value = static_cast<unsigned char>(digit - '0');
	return 0;
}

int Qv_Gpio62Set(int value)
{
	// Only the low byte goes on: 256 becomes 0, while 2 is written as "2" rather than reduced to 1
	// as set_output would do.
	unsigned char low_byte = static_cast<unsigned char>(value);
	return gpio_sysfs_access(62, 1, &low_byte);
}

int Qv_Gpio60Set(int on)
{
	return set_output(60, on != 0);
}

int Qv_Gpio50Set(unsigned char on)
{
	return set_output(50, on != 0);
}

int Qv_Gpio49Set(unsigned char on)
{
	return set_output(49, on != 0);
}

// Does its own sysfs steps instead of calling gpio_sysfs_access, so active_low stays as it was. A
// failed open returns -1; the outcome of writing the direction is not looked at.
int Qv_Gpio38Get(void)
{
	if (!export_pin(std::to_string(kInputPin))) {
		std::printf("open %s error !\n", kExportPath);
		return -1;
	}
	const std::string direction_path = pin_file(kInputPin, "direction");
	plat::UniqueFd direction = open_file(direction_path, O_WRONLY);
	if (!direction.valid()) {
		std::printf("open %s error !\n", direction_path.c_str());
		return -1;
	}
	write_text(direction, "in");
	direction.reset();
	const std::string value_path = pin_file(kInputPin, "value");
	plat::UniqueFd value = open_file(value_path, O_RDONLY);
	if (!value.valid()) {
		std::printf("open %s error !\n", value_path.c_str());
		return -1;
	}
	// Starting from '0' makes a failed read, which is only printed, come back as level 0.
	char digit = '0';
	if (plat::dev_read(value.get(), &digit, 1) != 1)
		std::printf("read %s error !\n", value_path.c_str());
	return digit - '0';
}

int Qv_GpioB31Write(int on)
{
	// The switch is active low: "on" drives the line to 0.
	const char *command = on ? "./gpiotool B 31 out0" : "./gpiotool B 31 out1";
	const int status = std::system(command);
	// The exit code means something only after a normal exit, hence the order of the tests. A
	// shell that cannot find the program exits with 127 and fails here too; the relative path
	// depends on the process's working directory.
	if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		std::printf("%s failed\n", command);
		return -1;
	}
	return 0;
}

} // extern "C"

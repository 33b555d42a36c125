/*
 * Imitates the kernel's GPIO files as devices opened by path: the export file, and three attribute
 * files for each pin. install() registers one File per path, and all of them share one Pins
 * object, so a number written to the export file makes that pin's attribute files openable. Tests
 * reach the same state through SysfsGpio itself, past the export check and the injected faults.
 * Attributes are independent texts: writing a direction changes no value. Pins and File each have
 * a mutex, and the two are never held together.
 */
#include "platform/sim/sysfs_gpio.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/device.h"

namespace plat::sim {

namespace {

constexpr const char *kExportPath = "/sys/class/gpio/export";
constexpr const char *kAttributes[] = {"direction", "active_low", "value"};

std::string attribute_path(int pin, const std::string &name)
{
	return "/sys/class/gpio/gpio" + std::to_string(pin) + "/" + name;
}

// What a write stores: sysfs attributes take one line, its line end dropped.
std::string stored_text(const void *buf, size_t count)
{
	std::string text(static_cast<const char *>(buf), count);
	if (!text.empty() && text.back() == '\n')
		text.pop_back();
	return text;
}

} // namespace

// The pins' state, shared by the files.
class SysfsGpio::Pins {
public:
	explicit Pins(const std::vector<int> &pins)
	{
		// Every pin starts unexported, as an input, with active_low and value "0".
		for (int pin : pins)
			for (const char *name : kAttributes)
				pins_[pin].attributes[name] =
				        std::string(name) == "direction" ? "in" : "0";
	}

	// A write of TEXT to the export file: false, with errno set, for a pin not known or
	// exported before.
	bool export_pin(const std::string &text)
	{
		int pin = -1;
		auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pin);
		std::lock_guard lock(mutex_);
		auto it = pins_.find(pin);
		// The number must fill the whole text, so "12x" and an empty text fail just like a pin
		// that is not listed.
		if (ec != std::errc{} || end != text.data() + text.size() || it == pins_.end()) {
			errno = EINVAL;
			return false;
		}
		if (it->second.exported) {
			errno = EBUSY;
			return false;
		}
		it->second.exported = true;
		log_.add("export " + text);
		return true;
	}

	// Stores the text unchecked; LOGGED separates the program's writes from a test's own changes.
	void set(int pin, const std::string &name, const std::string &text, bool logged)
	{
		std::lock_guard lock(mutex_);
		pins_[pin].attributes[name] = text;
		if (logged)
			log_.add("gpio" + std::to_string(pin) + "/" + name + " " + text);
	}

	// Unknown pins and names give an empty text, without creating an entry.
	std::string get(int pin, const std::string &name) const
	{
		std::lock_guard lock(mutex_);
		auto it = pins_.find(pin);
		if (it == pins_.end())
			return "";
		auto attribute = it->second.attributes.find(name);
		return attribute == it->second.attributes.end() ? "" : attribute->second;
	}

	bool exported(int pin) const
	{
		std::lock_guard lock(mutex_);
		auto it = pins_.find(pin);
		return it != pins_.end() && it->second.exported;
	}

	EventLog &log() { return log_; }

private:
	struct Pin {
		bool exported = false;
		std::map<std::string, std::string> attributes;
	};

	mutable std::mutex mutex_;
	std::map<int, Pin> pins_;
	EventLog log_;
};

// One file of the interface: the export file (PIN -1) or an attribute of a pin.
class SysfsGpio::File : public SimDevice {
public:
	File(std::shared_ptr<Pins> pins, std::string path, int pin, std::string name)
	        : pins_(std::move(pins)), path_(std::move(path)), pin_(pin), name_(std::move(name))
	{}

	int open(int) override
	{
		// An injected error takes precedence; otherwise an attribute file does not exist until its
		// pin is exported.
		int err = faults_.check(DeviceFaults::Call::open);
		if (!err && pin_ >= 0 && !pins_->exported(pin_))
			err = ENOENT;
		if (err) {
			pins_->log().add("open " + path_ + " failed");
			errno = err;
			return -1;
		}
		// A real descriptor, unique while open, so that it can key this opening's read position.
		int fd = eventfd(0, EFD_CLOEXEC);
		if (fd >= 0) {
			std::lock_guard lock(mutex_);
			offsets_[fd] = 0;
		}
		return fd;
	}

	void close(int fd) override
	{
		std::lock_guard lock(mutex_);
		offsets_.erase(fd);
		::close(fd);
	}

	ssize_t read(int fd, void *buf, size_t count) override
	{
		int err = faults_.check(DeviceFaults::Call::read);
		// The export file can only be written; reading it gives EIO.
		if (err || pin_ < 0) {
			errno = err ? err : EIO;
			return -1;
		}
		std::string text = pins_->get(pin_, name_) + "\n";
		std::lock_guard lock(mutex_);
		// Each descriptor reads on from its own position: "in" is served as 3 bytes with its line
		// end, and the next read returns 0, the end of the file. The text is fetched anew each
		// time, so a change shows in later reads.
		size_t &offset = offsets_[fd];
		size_t bytes = offset < text.size() ? std::min(count, text.size() - offset) : 0;
		std::memcpy(buf, text.data() + offset, bytes);
		offset += bytes;
		return static_cast<ssize_t>(bytes);
	}

	ssize_t write(int, const void *buf, size_t count) override
	{
		if (int err = faults_.check(DeviceFaults::Call::write)) {
			errno = err;
			return -1;
		}
		std::string text = stored_text(buf, count);
		if (pin_ < 0)
			return pins_->export_pin(text) ? static_cast<ssize_t>(count) : -1;
		pins_->set(pin_, name_, text, true);
		// Counts the dropped line end too, so the caller sees a complete write: "1" with a newline
		// returns 2.
		return static_cast<ssize_t>(count);
	}

	DeviceFaults &faults() { return faults_; }

private:
	std::shared_ptr<Pins> pins_;
	std::string path_;
	int pin_;
	std::string name_;
	std::mutex mutex_;
	std::map<int, size_t> offsets_;
	DeviceFaults faults_;
};

SysfsGpio::SysfsGpio(const std::vector<int> &pins) : pins_(std::make_shared<Pins>(pins)) {}

// The files stay registered until uninstall() is called.
std::unique_ptr<SysfsGpio> SysfsGpio::install(const std::vector<int> &pins)
{
	std::unique_ptr<SysfsGpio> gpio(new SysfsGpio(pins));
	gpio->add_file(kExportPath, -1, "");
	for (int pin : pins)
		for (const char *name : kAttributes)
			gpio->add_file(attribute_path(pin, name), pin, name);
	return gpio;
}

void SysfsGpio::add_file(const std::string &path, int pin, const std::string &name)
{
	auto file = std::make_shared<File>(pins_, path, pin, name);
	// Kept here as well, for faults() to find and for uninstall() to compare.
	files_[path] = file;
	register_device(path, file);
}

void SysfsGpio::uninstall()
{
	for (const auto &[path, file] : files_)
		if (registered_device(path) == file)
			unregister_device(path);
}

std::string SysfsGpio::attribute(int pin, const std::string &name) const
{
	return pins_->get(pin, name);
}

// Plays the part of the hardware, such as an input changing level. It works before export too and
// adds nothing to the log.
void SysfsGpio::set_attribute(int pin, const std::string &name, const std::string &value)
{
	pins_->set(pin, name, value, false);
}

bool SysfsGpio::exported(int pin) const
{
	return pins_->exported(pin);
}

DeviceFaults &SysfsGpio::faults(const std::string &path)
{
	// at() throws for a path that install() did not add.
	return files_.at(path)->faults();
}

// Holds exports, attribute writes and failed opens.
const EventLog &SysfsGpio::log() const
{
	return pins_->log();
}

} // namespace plat::sim

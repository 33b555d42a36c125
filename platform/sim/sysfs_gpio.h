// The kernel's sysfs GPIO interface: "/sys/class/gpio/export" and, for each pin, the attributes
// "direction", "active_low" and "value" under "/sys/class/gpio/gpioN/". A pin's attributes open
// only once the pin was exported; each write to an attribute replaces its value, as sysfs does,
// and a read returns the value with a line end.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/device_faults.h"
#include "platform/sim/event_log.h"

namespace plat::sim {

class SysfsGpio {
public:
	// Registers the export file and the attributes of PINS at their paths. The files stay
	// usable after this object is gone.
	static std::unique_ptr<SysfsGpio> install(const std::vector<int> &pins);
	// Takes the paths back.
	void uninstall();

	// The attribute NAME of PIN as last written, without a line end.
	std::string attribute(int pin, const std::string &name) const;
	// Sets the attribute as the hardware would (an input pin's level, for instance).
	void set_attribute(int pin, const std::string &name, const std::string &value);
	bool exported(int pin) const;

	// The faults of the file at the fixed path PATH.
	DeviceFaults &faults(const std::string &path);
	// "export N", "gpioN/NAME VALUE" for each write taken, "open PATH failed".
	const EventLog &log() const;

	class Pins;
	class File;

private:
	explicit SysfsGpio(const std::vector<int> &pins);
	void add_file(const std::string &path, int pin, const std::string &name);

	std::shared_ptr<Pins> pins_;
	std::map<std::string, std::shared_ptr<File>> files_;
};

} // namespace plat::sim

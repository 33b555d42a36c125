/*
 * Keeps one simulated log device for the whole process and copies message texts out of its
 * records.
 */
#include "tests/support/kernel_log.h"

#include "platform/device.h"

namespace zercam::test {

std::shared_ptr<plat::sim::KernelLogDevice> kernel_log()
{
	static const auto device = [] {
		auto log = std::make_shared<plat::sim::KernelLogDevice>();
		plat::register_device("/dev/log_main", log);
		return log;
	}();
	return device;
}

std::vector<std::string> log_messages(size_t first)
{
	auto records = kernel_log()->records();
	std::vector<std::string> messages;
	// A FIRST at or past the end gives an empty list.
	for (size_t i = first; i < records.size(); i++)
		messages.push_back(records[i].message());
	return messages;
}

} // namespace zercam::test

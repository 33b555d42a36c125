/*
 * Builds a fresh simulated SoC for each test, brings the ISP up on it and takes both down again.
 * The device and kernel logs are read through marks: each reader hands back the entries past its
 * mark and moves it to the end. The device marks go back to 0 with every new SoC, while the kernel
 * log's mark is taken from its present size.
 */
#include "tests/vov/isp/isp_rig.h"

#include <cstring>

#include "src/vov/isp/isp_tuning_daemon_clock.h"
#include "tests/support/kernel_log.h"
#include "tests/support/reserved_memory_board.h"

namespace zercam::test {

namespace {

// MARK must not exceed the size of TEXTS: with 5 texts and a mark of 3, the last two come back and
// the mark becomes 5.
std::vector<std::string> since(const std::vector<std::string> &texts, size_t &mark)
{
	std::vector<std::string> fresh(texts.begin() + long(mark), texts.end());
	mark = texts.size();
	return fresh;
}

} // namespace

IspSensorRecord sim_sensor(uint32_t bus_type)
{
	IspSensorRecord sensor{};
	std::strncpy(sensor.name, plat::sim::kSimSensorName, sizeof sensor.name - 1);
	sensor.bus_type = bus_type;
	return sensor;
}

testing::Matcher<std::vector<std::string>> logs(const std::string &text)
{
	return testing::Contains(testing::HasSubstr(text));
}

void IspRig::SetUp()
{
	reserved_memory_root();
	// The tuning daemon runs no cycle that a test did not let go.
	vov::isp::daemon_clock::set_stepped(true);
	make_soc(320, 240);
	messages_mark_ = kernel_log()->records().size();
}

void IspRig::make_soc(int width, int height)
{
	devices_ = plat::sim::make_video_devices({plat::sim::ClockMode::stepped, width, height});
	plat::sim::register_video_devices(devices_);
	core_mark_ = tuning_mark_ = 0;
}

// A test may have switched off or closed parts already, so only the result of Close is checked.
void IspRig::TearDown()
{
	VOV_ISP_DisableTuning();
	VOV_ISP_DisableSensor();
	VOV_ISP_DelSensor(&sensor_);
	EXPECT_EQ(VOV_ISP_Close(), 0);
	plat::sim::unregister_video_devices();
	devices_ = {};
}

void IspRig::start(bool with_tuning)
{
	ASSERT_EQ(VOV_ISP_Open(), 0);
	ASSERT_EQ(VOV_ISP_AddSensor(&sensor_), 0);
	ASSERT_EQ(VOV_ISP_EnableSensor(), 0);
	if (with_tuning) {
		ASSERT_EQ(VOV_ISP_EnableTuning(), 0);
	}
	// Drops what start-up logged, so a test's first read shows its own requests.
	core_log();
	tuning_log();
	messages();
}

std::vector<std::string> IspRig::core_log()
{
	return since(core().log().texts(), core_mark_);
}

std::vector<std::string> IspRig::tuning_log()
{
	return since(tuning().log().texts(), tuning_mark_);
}

std::vector<std::string> IspRig::messages()
{
	auto fresh = log_messages(messages_mark_);
	messages_mark_ = kernel_log()->records().size();
	return fresh;
}

} // namespace zercam::test

// A test's ISP on the simulated video SoC: one process-wide board (root with reserved memory for
// the driver's buffers, "/dev/mem", the kernel log) and per test a fresh SoC whose device files
// are registered; the ISP record is closed again after each test. The tuning daemon runs on its
// stepped clock: no cycle runs that a test did not let go.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/video_devices.h"
#include "vov_isp.h"

namespace zercam::test {

inline constexpr uint32_t kIspRmemBase = 0x2a00000;

// The sensor record the simulated driver knows.
IspSensorRecord sim_sensor(uint32_t bus_type = 1);

class IspRig : public testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	// A fresh SoC with a sensor of WIDTH x HEIGHT; SetUp makes a small one.
	void make_soc(int width, int height);
	// Open, AddSensor, EnableSensor; with TUNING also EnableTuning.
	void start(bool tuning);

	plat::sim::VideoSoc &soc() { return *devices_.soc; }
	plat::sim::IspCoreDevice &core() { return *devices_.core; }
	plat::sim::IspTuningDevice &tuning() { return *devices_.tuning; }
	// Requests each device saw since the last call.
	std::vector<std::string> core_log();
	std::vector<std::string> tuning_log();
	// Messages logged since the last call.
	std::vector<std::string> messages();

	plat::sim::VideoDevices devices_;
	IspSensorRecord sensor_ = sim_sensor();

private:
	size_t core_mark_ = 0;
	size_t tuning_mark_ = 0;
	size_t messages_mark_ = 0;
};

testing::Matcher<std::vector<std::string>> logs(const std::string &text);

} // namespace zercam::test

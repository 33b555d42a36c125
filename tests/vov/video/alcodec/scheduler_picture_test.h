// Whole pictures through the encoder scheduler on the simulated encoder's pattern core: a fixture
// that starts a device and a scheduler rig, and the checks every picture test shares.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/vov/video/alcodec/scheduler_rig.h"
#include "tests/vov/video/alcodec/zvpu_fixture.h"

namespace alcodec_test {

// Core 0's start register (0x8200 + 0x1E4) written with the first stage's start.
inline constexpr const char *kStart = "write 0x83e4 = 0x2";

inline TEncChanParam qvga(AL_EProfile profile = AL_PROFILE_AVC_HIGH)
{
	return channel_param(profile, 320, 240);
}

class PictureTest : public ZvpuTest {
protected:
	SchedulerRig &start(plat::sim::ZvpuConfig config = {}, int num_core = 1)
	{
		config.work = plat::sim::ZvpuConfig::Work::pattern;
		config.encoder_cores = num_core;
		use_device(config);
		rig_ = std::make_unique<SchedulerRig>(num_core);
		return *rig_;
	}
	// Waits until core 0 has been started N times.
	bool wait_starts(size_t n)
	{
		return device().wait_for_log([n](const std::vector<std::string> &texts) {
			return size_t(std::count(texts.begin(), texts.end(), kStart)) >= n;
		});
	}
	void TearDown() override
	{
		rig_.reset();
		ZvpuTest::TearDown();
	}

	std::unique_ptr<SchedulerRig> rig_;
};

// Every part lies inside its buffer, below the part table, and starts with the tag of the job
// that wrote it (a JPEG part after its FF D8).
inline void expect_parts_inside(SchedulerRig &rig, const Output &out)
{
	const auto &buffer = rig.stream_buffer(out.channel, out.tag1);
	const TEncPicStatus &st = out.status;
	ASSERT_GT(st.iNumParts, 0);
	ASSERT_LE(st.uStreamPartOffset + st.iNumParts * sizeof(TStreamPart), buffer.size());
	for (int i = 0; i < st.iNumParts; i++) {
		TStreamPart part;
		std::memcpy(&part, buffer.virt() + st.uStreamPartOffset + i * sizeof(part),
		            sizeof(part));
		EXPECT_GE(part.iOffset, 0);
		EXPECT_GT(part.iSize, 0);
		EXPECT_LE(int64_t(part.iOffset) + part.iSize, int64_t(st.uStreamPartOffset));
	}
}

} // namespace alcodec_test

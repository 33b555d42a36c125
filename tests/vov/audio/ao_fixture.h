// A fresh simulated sound device behind "/dev/dsp" for each test, the client library's set-up,
// and helpers to feed and read back audio.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sound_device.h"
#include "tests/support/pcm_frame.h"
#include "vov_audio.h"

namespace zercam::test {

// The client library's attributes: 16000 Hz, 16-bit, mono, 20 frames of 640 samples.
VOVAudioPubAttr client_attr();

std::vector<int16_t> as_samples(const std::vector<uint8_t> &bytes);

class AoTest : public testing::Test {
protected:
	void SetUp() override;
	// Disables channel and device, joining every thread the test started.
	void TearDown() override;

	// Attributes, device, channel, volume 60 and gain 28, as the client library starts.
	void start_client_output(const VOVAudioPubAttr &attr = client_attr());
	int send(const std::vector<int16_t> &samples, int block = 0);
	// Sends SAMPLES in frames of FRAME samples; the first failing result, or 0.
	int send_in_frames(const std::vector<int16_t> &samples, size_t frame, int block = 0);
	AoChnState status();
	// Log messages written since the test started.
	std::vector<std::string> logged() const;
	bool logged_line(const std::string &message) const;

	std::shared_ptr<plat::sim::SoundDevice> dsp_;
	size_t first_log_ = 0;
};

} // namespace zercam::test

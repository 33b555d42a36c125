/*
 * Gives each audio output test its own simulated device and wraps the C calls for device 0,
 * channel 0. SetUp registers the device before a test can enable output, and start_client_output
 * then goes from attributes to device to channel, with volume and gain last. The log helpers look
 * only at messages after the mark taken in SetUp.
 */
#include "tests/vov/audio/ao_fixture.h"

#include <algorithm>
#include <cstring>

#include "platform/device.h"
#include "tests/support/kernel_log.h"

namespace zercam::test {

VOVAudioPubAttr client_attr()
{
	VOVAudioPubAttr attr{};
	attr.samplerate = 16000;
	attr.bitwidth = 16;
	attr.soundmode = 1;
	attr.frmNum = 20;
	attr.numPerFrm = 640;
	attr.chnCnt = 1;
	return attr;
}

std::vector<int16_t> as_samples(const std::vector<uint8_t> &bytes)
{
	// An odd last byte is dropped: 5 bytes give 2 samples.
	std::vector<int16_t> samples(bytes.size() / 2);
	std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
	return samples;
}

void AoTest::SetUp()
{
	// The log outlives a test, so earlier tests' messages must be skipped.
	first_log_ = kernel_log()->records().size();
	dsp_ = std::make_shared<plat::sim::SoundDevice>();
	plat::register_device("/dev/dsp", dsp_);
}

void AoTest::TearDown()
{
	// Results are ignored because a test may have stopped the channel or device already.
	VOV_AO_DisableChn(0, 0);
	VOV_AO_Disable(0);
	plat::unregister_device("/dev/dsp");
}

void AoTest::start_client_output(const VOVAudioPubAttr &attr)
{
	VOVAudioPubAttr copy = attr;
	ASSERT_EQ(VOV_AO_SetPubAttr(0, &copy), 0);
	ASSERT_EQ(VOV_AO_Enable(0), 0);
	ASSERT_EQ(VOV_AO_EnableChn(0, 0), 0);
	ASSERT_EQ(VOV_AO_SetVol(0, 0, 60), 0);
	ASSERT_EQ(VOV_AO_SetGain(0, 0, 28), 0);
}

int AoTest::send(const std::vector<int16_t> &samples, int block)
{
	VOVAudioPcmFrame frame{};
	frame.virAddr = const_cast<int16_t *>(samples.data());
	frame.len = static_cast<int32_t>(samples.size() * 2);
	return VOV_AO_SendFrame(0, 0, &frame, block);
}

int AoTest::send_in_frames(const std::vector<int16_t> &samples, size_t frame, int block)
{
	for (size_t at = 0; at < samples.size(); at += frame) {
		size_t end = std::min(samples.size(), at + frame);
		// The last frame may be shorter: 740 samples in frames of 640 go as 640 and 100.
		int result = send({samples.begin() + static_cast<long>(at),
		                   samples.begin() + static_cast<long>(end)},
		                  block);
		if (result != 0)
			return result;
	}
	return 0;
}

AoChnState AoTest::status()
{
	// Starts at -1 so that counts left unfilled cannot pass for an empty ring.
	AoChnState state{-1, -1, -1};
	EXPECT_EQ(VOV_AO_QueryChnStat(0, 0, &state), 0);
	return state;
}

std::vector<std::string> AoTest::logged() const
{
	return log_messages(first_log_);
}

bool AoTest::logged_line(const std::string &message) const
{
	auto lines = logged();
	return std::find(lines.begin(), lines.end(), message) != lines.end();
}

} // namespace zercam::test

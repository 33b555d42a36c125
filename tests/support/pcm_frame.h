// Test audio shared by the audio-output, sound-device and benchmark programs: PCM that shows a
// lost, repeated or moved byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zercam::test {

// SAMPLES 16-bit samples of a ramp pattern starting at FIRST, distinct from one sample to the next
// (a frame that goes on from the previous one starts at FIRST = 7 x the samples before it).
inline std::vector<int16_t> pcm_frame(size_t samples, int first = 0)
{
	std::vector<int16_t> pcm(samples);
	for (size_t i = 0; i < samples; i++)
		pcm[i] = static_cast<int16_t>((first + static_cast<int>(i) * 7) % 20000 - 10000);
	return pcm;
}

// The bytes of PCM as a device takes them.
inline std::vector<uint8_t> pcm_bytes(const std::vector<int16_t> &pcm)
{
	std::vector<uint8_t> bytes(pcm.size() * 2);
	std::memcpy(bytes.data(), pcm.data(), bytes.size());
	return bytes;
}

} // namespace zercam::test

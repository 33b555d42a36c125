#include <cstdint>
#include <limits>
#include <mutex>

#include "src/vov/audio/ao_log.h"
#include "src/vov/audio/ao_ops.h"
#include "src/vov/audio/ao_state.h"

namespace vov::audio {

namespace {

// Bytes of a ring of FRAMES periods of PERIOD_SAMPLES each, with its node records and info areas.
uint64_t ring_bytes(uint32_t frames, uint32_t period_samples)
{
	uint64_t period = (uint64_t{period_samples} * 2 + 3) & ~uint64_t{3};
	return uint64_t{frames} * (period + sizeof(AudioBufNode) + sizeof(AoNodeInfo));
}

} // namespace

int set_pub_attr(VOVAudioPubAttr &attr)
{
	if (attr.samplerate == 0 || attr.frmNum == 0 || attr.numPerFrm == 0)
		return -1;
	// In 64 bits: a frame of over 268 s at 16 kHz would wrap to a whole number of 10 ms.
	uint64_t milliseconds = uint64_t{attr.numPerFrm} * 1000 / attr.samplerate;
	if (milliseconds % 10 != 0) {
		AO_LOG(VOV_LOG_ERROR,
		       "ao  samples(numPerFrm) must be an integer number of 10ms (10ms * n).\n");
		return -1;
	}
	// The device works in periods of at least 40 ms.
	uint32_t minimum = attr.samplerate / 100 * 4;
	uint32_t period_samples = attr.numPerFrm < minimum ? minimum : attr.numPerFrm;
	if (ring_bytes(attr.frmNum, period_samples) > std::numeric_limits<int32_t>::max())
		return -1;

	auto &m = ao();
	std::lock_guard lock(m.lifecycle);
	m.dev.caller_frame_samples = attr.numPerFrm;
	attr.numPerFrm = period_samples;
	m.dev.attr = attr;
	return 0;
}

void get_pub_attr(VOVAudioPubAttr &attr)
{
	auto &m = ao();
	std::lock_guard lock(m.lifecycle);
	attr = m.dev.attr;
	attr.numPerFrm = m.dev.caller_frame_samples;
}

} // namespace vov::audio

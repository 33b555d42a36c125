// The client library's local audio output: device 0, channel 0, played directly on the sound
// device rather than through the media service.
#include "qv_system.h"

#include <atomic>
#include <cstdio>

#include "app/qv_audio_internal.h"
#include "vov_audio.h"

namespace qv {

namespace {

constexpr int kPlayDevice = 0;
constexpr int kPlayChannel = 0;
constexpr int kVolume = 60;
constexpr int kPlayGain = 28;

constexpr VOVAudioPubAttr kAttributes = {
        .samplerate = 16000,
        .bitwidth = 16,
        .soundmode = 1,
        .frmNum = 20,
        .numPerFrm = 640,
        .chnCnt = 1,
};

// Set by an init, which may leave the output half set up, and cleared by the deinit that takes
// it down: a shut-down whose init never ran (no media service) has no output to take down.
std::atomic<bool> output_touched{false};

} // namespace

} // namespace qv

using namespace qv;

extern "C" {

int Qv_AudioPlayInit(void)
{
	output_touched.store(true);
	VOVAudioPubAttr attr = kAttributes;
	int ret = VOV_AO_SetPubAttr(kPlayDevice, &attr);
	if (ret != 0) {
		std::printf("set ao %d attr err: %d\n", kPlayDevice, ret);
		return -1;
	}
	attr = {};
	ret = VOV_AO_GetPubAttr(kPlayDevice, &attr);
	if (ret != 0) {
		std::printf("get ao %d attr err: %d\n", kPlayDevice, ret);
		return -1;
	}
	std::printf("Audio Out GetPubAttr samplerate:%d\n", static_cast<int>(attr.samplerate));
	std::printf("Audio Out GetPubAttr   bitwidth:%d\n", static_cast<int>(attr.bitwidth));
	std::printf("Audio Out GetPubAttr  soundmode:%d\n", static_cast<int>(attr.soundmode));
	std::printf("Audio Out GetPubAttr     frmNum:%d\n", static_cast<int>(attr.frmNum));
	std::printf("Audio Out GetPubAttr  numPerFrm:%d\n", static_cast<int>(attr.numPerFrm));
	std::printf("Audio Out GetPubAttr     chnCnt:%d\n", static_cast<int>(attr.chnCnt));

	if (VOV_AO_Enable(kPlayDevice) != 0)
		return -1;
	if (VOV_AO_EnableChn(kPlayDevice, kPlayChannel) != 0) {
		std::puts("Audio play enable channel failed");
		return -1;
	}

	int volume = 0;
	if (VOV_AO_SetVol(kPlayDevice, kPlayChannel, kVolume) != 0) {
		std::puts("Audio Play set volume failed");
		return -1;
	}
	if (VOV_AO_GetVol(kPlayDevice, kPlayChannel, &volume) != 0) {
		std::puts("Audio Play get volume failed");
		return -1;
	}
	std::printf("Audio Out GetVol    vol:%d\n", volume);

	int gain = 0;
	if (VOV_AO_SetGain(kPlayDevice, kPlayChannel, kPlayGain) != 0) {
		std::puts("Audio Record Set Gain failed");
		return -1;
	}
	if (VOV_AO_GetGain(kPlayDevice, kPlayChannel, &gain) != 0) {
		std::puts("Audio Record Get Gain failed");
		return -1;
	}
	std::printf("Audio Out GetGain    gain : %d\n", gain);
	return 0;
}

int Qv_AudioPlayDeinit(void)
{
	std::lock_guard lock(audio_output_lock());
	if (!output_touched.exchange(false))
		return -1;
	// Each step runs whatever the one before it did: a flush that fails leaves the channel and
	// the device to disable all the same.
	bool fine = true;
	if (VOV_AO_FlushChnBuf(kPlayDevice, kPlayChannel) != 0) {
		std::puts("VOV_AO_FlushChnBuf error");
		fine = false;
	}
	if (VOV_AO_DisableChn(kPlayDevice, kPlayChannel) != 0) {
		std::puts("Audio channel disable error");
		fine = false;
	}
	if (VOV_AO_Disable(kPlayDevice) != 0) {
		std::puts("Audio device disable error");
		fine = false;
	}
	return fine ? 0 : -1;
}

} // extern "C"

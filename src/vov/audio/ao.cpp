// The public VOV_AO_ calls: argument checks in their fixed order, then the operation.
#include "src/vov/audio/ao_log.h"
#include "src/vov/audio/ao_ops.h"
#include "vov_audio.h"

using namespace vov::audio;

// A failed check returns from the public call with the given result.
#define AO_CHECK_DEV(id, text, result)                                                             \
	do {                                                                                       \
		if ((id) != 0) {                                                                   \
			AO_LOG(VOV_LOG_ERROR, text);                                               \
			return (result);                                                           \
		}                                                                                  \
	} while (0)
// The result is a parameter because the calls differ: VOV_AO_EnableChn and VOV_AO_CacheSwitch
// answer 0 on a device that is not enabled, the others -1. Being a macro, it logs the name and
// line of the public call.
#define AO_CHECK_ENABLED(result)                                                                   \
	do {                                                                                       \
		if (!device_enabled()) {                                                           \
			AO_LOG(VOV_LOG_ERROR, AO_DEVICE_NOT_ENABLED, __func__, __LINE__);          \
			return (result);                                                           \
		}                                                                                  \
	} while (0)
// Channel 0 is the only one accepted.
#define AO_CHECK_CHN(chn)                                                                          \
	do {                                                                                       \
		if ((chn) != 0) {                                                                  \
			AO_LOG(VOV_LOG_ERROR, "Invalid ao channel.\n");                            \
			return -1;                                                                 \
		}                                                                                  \
	} while (0)
#define AO_BAD_DEV "Invalid ao device ID.\n"
// Used by VOV_AO_Enable and VOV_AO_Soft_Mute; the test behind it is the same, only the message
// differs.
#define AO_BAD_AUDIO_DEV "Invalid audio device ID.\n"
// The channel calls that need a running device: device id, device enabled, channel id.
#define AO_CHECK_CHANNEL_CALL(dev, chn)                                                            \
	do {                                                                                       \
		AO_CHECK_DEV(dev, AO_BAD_DEV, -1);                                                 \
		AO_CHECK_ENABLED(-1);                                                              \
		AO_CHECK_CHN(chn);                                                                 \
	} while (0)

extern "C" {

// The device need not be enabled here. A null attr is refused without a message, unlike a bad
// device id.
int VOV_AO_SetPubAttr(int audioDevId, VOVAudioPubAttr *attr)
{
	AO_CHECK_DEV(audioDevId, AO_BAD_DEV, -1);
	if (!attr)
		return -1;
	return set_pub_attr(*attr);
}

int VOV_AO_GetPubAttr(int audioDevId, VOVAudioPubAttr *attr)
{
	AO_CHECK_DEV(audioDevId, AO_BAD_DEV, -1);
	if (!attr)
		return -1;
	// Once the arguments pass, the call reports success; the getter's own outcome is not looked
	// at.
	get_pub_attr(*attr);
	return 0;
}

int VOV_AO_Enable(int audioDevId)
{
	// Logged ahead of the check, so that calls with a refused id show up in the log as well.
	AO_LOG(VOV_LOG_INFO, "AO Enable: %d\n", audioDevId);
	AO_CHECK_DEV(audioDevId, AO_BAD_AUDIO_DEV, -1);
	return device_enable(audioDevId);
}

int VOV_AO_Disable(int audioDevId)
{
	AO_LOG(VOV_LOG_INFO, "AO Disable: %d\n", audioDevId);
	AO_CHECK_DEV(audioDevId, AO_BAD_DEV, -1);
	// There is no enabled check on this path, so device_disable must cope with a device that is
	// not running.
	return device_disable();
}

int VOV_AO_EnableChn(int audioDevId, int aoChn)
{
	AO_LOG(VOV_LOG_INFO, "AO Ch Enable: %d:%d\n", audioDevId, aoChn);
	AO_CHECK_DEV(audioDevId, AO_BAD_DEV, -1);
	// On a device that is not enabled the call logs the error, does nothing and returns 0, so a
	// result of 0 alone does not show that the channel is running.
	AO_CHECK_ENABLED(0);
	AO_CHECK_CHN(aoChn);
	// Every failure code is folded into -1, and the exit line is logged only on success, so an
	// entry line without its exit line marks a call that failed or was turned away.
	if (channel_enable() != 0)
		return -1;
	AO_LOG(VOV_LOG_INFO, "EXIT AO Ch Enable: %d:%d\n", audioDevId, aoChn);
	return 0;
}

int VOV_AO_DisableChn(int audioDevId, int aoChn)
{
	AO_LOG(VOV_LOG_INFO, AO_CHN_DISABLE, audioDevId, aoChn);
	// A device that is not enabled gives -1 here, in contrast to VOV_AO_EnableChn.
	AO_CHECK_CHANNEL_CALL(audioDevId, aoChn);
	if (channel_disable() != 0)
		return -1;
	AO_LOG(VOV_LOG_INFO, AO_CHN_DISABLE_EXIT, audioDevId, aoChn);
	return 0;
}

int VOV_AO_SendFrame(int audioDevId, int aoChn, const VOVAudioPcmFrame *data, int block)
{
	// The frame pointer is tested before the ids, and the channel before the enabled state. With
	// several faults at once, the first in this order decides the message.
	if (!data) {
		AO_LOG(VOV_LOG_ERROR, AO_INVALID_PARAM);
		return -1;
	}
	AO_CHECK_DEV(audioDevId, AO_BAD_DEV, -1);
	AO_CHECK_CHN(aoChn);
	AO_CHECK_ENABLED(-1);
	// The flag is inverted on the way: block 0 passes true, and any other value, such as 1 or -1,
	// passes false.
	return send_frame(data->virAddr, data->len, block == 0);
}

int VOV_AO_PauseChn(int audioDevId, int aoChn)
{
	AO_CHECK_CHANNEL_CALL(audioDevId, aoChn);
	// The operation's result goes back unchanged, not folded into -1 as in the enable and disable
	// calls.
	return channel_pause();
}

int VOV_AO_ResumeChn(int audioDevId, int aoChn)
{
	AO_CHECK_CHANNEL_CALL(audioDevId, aoChn);
	return channel_resume();
}

int VOV_AO_ClearChnBuf(int audioDevId, int aoChn)
{
	AO_CHECK_CHANNEL_CALL(audioDevId, aoChn);
	return channel_clear();
}

int VOV_AO_FlushChnBuf(int audioDevId, int aoChn)
{
	AO_CHECK_CHANNEL_CALL(audioDevId, aoChn);
	return flush_channel();
}

int VOV_AO_QueryChnStat(int audioDevId, int aoChn, AoChnState *status)
{
	AO_CHECK_CHANNEL_CALL(audioDevId, aoChn);
	// Tested last, so a null status on a device that is not enabled is reported as the device's
	// fault.
	if (!status) {
		AO_LOG(VOV_LOG_ERROR, AO_INVALID_PARAM);
		return -1;
	}
	return channel_query(*status);
}

int VOV_AO_CacheSwitch(int audioDevId, int aoChn, int cache_en)
{
	// Spelled out because AO_CHECK_CHANNEL_CALL would return -1 for a device that is not enabled,
	// where this call returns 0. In that case cache_en is dropped, not kept for later.
	AO_CHECK_DEV(audioDevId, AO_BAD_DEV, -1);
	AO_CHECK_ENABLED(0);
	AO_CHECK_CHN(aoChn);
	return channel_cache_switch(cache_en);
}

int VOV_AO_SetVol(int audioDevId, int aoChn, int aoVol)
{
	AO_CHECK_CHANNEL_CALL(audioDevId, aoChn);
	// The volume is passed on as given; no range is checked at this level.
	return set_volume(aoVol);
}

int VOV_AO_GetVol(int audioDevId, int aoChn, int *vol)
{
	AO_CHECK_CHANNEL_CALL(audioDevId, aoChn);
	// The null test is needed before the pointer is turned into a reference for get_volume.
	if (!vol) {
		AO_LOG(VOV_LOG_ERROR, AO_INVALID_PARAM);
		return -1;
	}
	return get_volume(*vol);
}

int VOV_AO_SetVolMute(int audioDevId, int aoChn, int mute)
{
	AO_CHECK_CHANNEL_CALL(audioDevId, aoChn);
	return set_mute(mute);
}

int VOV_AO_Soft_Mute(int audioDevId, int aoChn)
{
	// Written out in full for the sake of its own device message; order and results match
	// AO_CHECK_CHANNEL_CALL.
	AO_CHECK_DEV(audioDevId, AO_BAD_AUDIO_DEV, -1);
	AO_CHECK_ENABLED(-1);
	AO_CHECK_CHN(aoChn);
	return start_soft_mute(true);
}

int VOV_AO_Soft_UNMute(int audioDevId, int aoChn)
{
	AO_CHECK_CHANNEL_CALL(audioDevId, aoChn);
	// Muting and unmuting share one operation, and the flag gives the direction: true mutes, false
	// unmutes.
	return start_soft_mute(false);
}

int VOV_AO_SetGain(int audioDevId, int aoChn, int aoGain)
{
	AO_CHECK_CHANNEL_CALL(audioDevId, aoChn);
	// Gain and volume go to separate operations, so setting one here does not go through the
	// other.
	return set_hardware_gain(aoGain);
}

int VOV_AO_GetGain(int audioDevId, int aoChn, int *aoGain)
{
	AO_CHECK_CHANNEL_CALL(audioDevId, aoChn);
	if (!aoGain) {
		AO_LOG(VOV_LOG_ERROR, AO_INVALID_PARAM);
		return -1;
	}
	return get_hardware_gain(*aoGain);
}

int VOV_AO_EnableAgc(VOVAudioPubAttr *attr, int targetLevelDbfs, int compressionGaindB)
{
	// There is no device or channel argument and no enabled check; attr is read only for its
	// sample rate.
	if (!attr)
		return -1;
	// Both levels are narrowed to 16 bits, so callers must stay within -32768 to 32767; 65539
	// would arrive as 3.
	return enable_agc(attr->samplerate, static_cast<int16_t>(targetLevelDbfs),
	                  static_cast<int16_t>(compressionGaindB));
}

int VOV_AO_DisableAgc(void)
{
	return disable_agc();
}

int VOV_AO_EnableHpf(VOVAudioPubAttr *attr)
{
	// As with the gain control, only the sample rate is used and a null attr is refused without a
	// message.
	if (!attr)
		return -1;
	return enable_hpf(attr->samplerate);
}

int VOV_AO_DisableHpf(void)
{
	return disable_hpf();
}

} // extern "C"

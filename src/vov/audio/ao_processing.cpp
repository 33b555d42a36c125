// The processing switches and the per-period steps. Each step's lock lives as long as the
// program: the switches may run before the channel exists or after it is gone, and every switch,
// the unloading at device stop and the sending thread's step take it, so that no step runs while
// its entry points, instance or library change.
#include "src/vov/audio/ao_processing.h"

#include <cstring>
#include <mutex>

#include "src/vov/audio/ao_log.h"
#include "src/vov/audio/ao_ops.h"
#include "src/vov/audio/audio_plugin_api.h"
#include "src/vov/audio/audio_process.h"
#include "src/vov/audio/plugin_loader.h"
#include "vov_audio.h"

namespace vov::audio {

namespace {

struct AgcStep {
	void *library = nullptr;
	void *create = nullptr;
	void *set_config = nullptr;
	void *get_config = nullptr;
	void *process = nullptr;
	void *free = nullptr;
	void *instance = nullptr;
	int16_t block = 0;
	bool enabled = false;

	void forget_entry_points() { create = set_config = get_config = process = free = nullptr; }
	void free_instance()
	{
		if (instance && free)
			reinterpret_cast<AgcFreeFn>(free)(instance);
		instance = nullptr;
	}
};

struct HpfStep {
	void *library = nullptr;
	void *create = nullptr;
	void *process = nullptr;
	void *free = nullptr;
	HpfState state{};
	bool enabled = false;

	void forget_entry_points() { create = process = free = nullptr; }
};

std::mutex g_agc_lock;
AgcStep g_agc;
std::mutex g_hpf_lock;
HpfStep g_hpf;

const AudioFunEntry kAgcFunctions[] = {
        {"audio_process_agc_create", &g_agc.create},
        {"audio_process_agc_set_config", &g_agc.set_config},
        {"audio_process_agc_get_config", &g_agc.get_config},
        {"audio_process_agc_process", &g_agc.process},
        {"audio_process_agc_free", &g_agc.free},
};

const AudioFunEntry kHpfFunctions[] = {
        {"audio_process_hpf_create", &g_hpf.create},
        {"audio_process_hpf_process", &g_hpf.process},
        {"audio_process_hpf_free", &g_hpf.free},
};

// Samples per gain-control call: 10 ms, or 0 for a rate the control does not take.
int16_t agc_block(uint32_t samplerate)
{
	switch (samplerate) {
	case 8000:
		return 80;
	case 16000:
	case 32000:
	case 48000:
		return 160;
	default:
		return 0;
	}
}

// The switches change a step's flag only while the device is enabled; otherwise they say so.
bool may_switch(const char *flag_setter, int line)
{
	if (device_enabled())
		return true;
	AO_LOG(VOV_LOG_ERROR, AO_DEVICE_NOT_ENABLED, flag_setter, line);
	return false;
}

void log_filter_version()
{
	static const char kVersion[] = "Zuriviz High Pass Filter 1.1.0";
	char version[32];
	if (sizeof kVersion > sizeof version)
		return;
	std::memcpy(version, kVersion, sizeof kVersion);
	AO_LOG(VOV_LOG_INFO, "HPF version is: %s\n", version);
}

} // namespace

int process_period(unsigned char *period, size_t bytes)
{
	auto *samples = reinterpret_cast<int16_t *>(period);
	int length = static_cast<int>(bytes);
	{
		std::lock_guard lock(g_hpf_lock);
		if (g_hpf.enabled && _ao_HPF_Filter(reinterpret_cast<HpfProcessFn>(g_hpf.process),
		                                    &g_hpf.state, samples, length) != 0) {
			AO_LOG(VOV_LOG_ERROR, "_ao_Hpf_Filter error.\n");
			return -1;
		}
	}
	std::lock_guard lock(g_agc_lock);
	if (g_agc.enabled && g_agc.instance) {
		int32_t out_level = 0;
		uint8_t saturation_warning = 0;
		if (_ao_Agc_Process(reinterpret_cast<AgcProcessFn>(g_agc.process), g_agc.instance,
		                    samples, g_agc.block, samples, 127, &out_level, 0,
		                    &saturation_warning, length) != 0) {
			AO_LOG(VOV_LOG_ERROR, "ZurivizAgc_Process error.\n");
			return -1;
		}
	}
	return 0;
}

void unload_processing_libraries()
{
	{
		std::lock_guard lock(g_agc_lock);
		g_agc.enabled = false;
		g_agc.free_instance();
		g_agc.forget_entry_points();
		deinit_audioProcess_library(&g_agc.library);
	}
	std::lock_guard lock(g_hpf_lock);
	g_hpf.enabled = false;
	g_hpf.forget_entry_points();
	deinit_audioProcess_library(&g_hpf.library);
}

} // namespace vov::audio

using namespace vov::audio;

extern "C" {

int VOV_AO_EnableAgc(VOVAudioPubAttr *attr, int targetLevelDbfs, int compressionGaindB)
{
	AgcConfig config{static_cast<int16_t>(targetLevelDbfs),
	                 static_cast<int16_t>(compressionGaindB), 1};
	AO_LOG(VOV_LOG_INFO, "AO Enable AGC\n");
	AO_LOG(VOV_LOG_INFO,
	       "AO AGC ENABLE: targetLevelDbfs = %d, compressionGaindB = %d, limiterEnable = %d\n",
	       config.targetLevelDbfs, config.compressionGaindB, config.limiterEnable);
	if (!attr)
		return -1;
	std::lock_guard lock(g_agc_lock);
	if (init_audioProcess_library("libagc.so", &g_agc.library) != 0) {
		AO_LOG(VOV_LOG_ERROR, "fun:%s,init audioProcess library failed\n", __func__);
		return -1;
	}
	if (get_fun_address(g_agc.library, kAgcFunctions, 5) != 0) {
		AO_LOG(VOV_LOG_ERROR, "line:%d get fun address failed\n", __LINE__);
		return -1;
	}
	void *instance = reinterpret_cast<AgcCreateFn>(g_agc.create)();
	if (!instance) {
		AO_LOG(VOV_LOG_ERROR, "fun:%s,agc create error.\n", __func__);
		return -1;
	}
	int16_t block = agc_block(attr->samplerate);
	auto free_new = reinterpret_cast<AgcFreeFn>(g_agc.free);
	if (block == 0) {
		AO_LOG(VOV_LOG_ERROR, "WebRtcAgc do not supoort samplerate: %d\n",
		       static_cast<int>(attr->samplerate));
		free_new(instance);
		return -1;
	}
	if (reinterpret_cast<AgcSetConfigFn>(g_agc.set_config)(
	            instance, 0, 255, 2, static_cast<int32_t>(attr->samplerate), config) != 0) {
		AO_LOG(VOV_LOG_ERROR, "fun:%s agc set config error\n", __func__);
		free_new(instance);
		return -1;
	}
	g_agc.free_instance();
	g_agc.instance = instance;
	g_agc.block = block;
	if (may_switch("_set_aoAgcEnableFlag", __LINE__))
		g_agc.enabled = true;
	return 0;
}

int VOV_AO_DisableAgc(void)
{
	AO_LOG(VOV_LOG_INFO, "AO AGC DISABLE\n");
	std::lock_guard lock(g_agc_lock);
	if (!g_agc.instance) {
		AO_LOG(VOV_LOG_WARN, "AO AGC NOT ENABLED\n");
		return 0;
	}
	may_switch("_reset_aoAgcEnableFlag", __LINE__);
	g_agc.enabled = false;
	g_agc.free_instance();
	g_agc.forget_entry_points();
	return 0;
}

int VOV_AO_EnableHpf(VOVAudioPubAttr *attr)
{
	AO_LOG(VOV_LOG_INFO, "AO HPF ENABLE\n");
	if (!attr)
		return -1;
	std::lock_guard lock(g_hpf_lock);
	if (init_audioProcess_library("libhpf.so", &g_hpf.library) != 0) {
		AO_LOG(VOV_LOG_ERROR, "fun:%s,init audioProcess library failed\n", __func__);
		return -1;
	}
	if (get_fun_address(g_hpf.library, kHpfFunctions, 3) != 0) {
		AO_LOG(VOV_LOG_ERROR, "line:%d get fun address failed\n", __LINE__);
		return -1;
	}
	log_filter_version();
	InitializeFilter(g_hpf.state, attr->samplerate,
	                 reinterpret_cast<HpfCreateFn>(g_hpf.create));
	if (may_switch("_set_aoHpfEnableFlag", __LINE__))
		g_hpf.enabled = true;
	return 0;
}

int VOV_AO_DisableHpf(void)
{
	AO_LOG(VOV_LOG_INFO, "AO HPF DISABLE\n");
	std::lock_guard lock(g_hpf_lock);
	may_switch("_reset_aoHpfEnableFlag", __LINE__);
	g_hpf.enabled = false;
	g_hpf.forget_entry_points();
	return 0;
}

} // extern "C"

// The processing switches and the per-period steps. Each step's lock lives as long as the
// program: the switches may run before the channel exists or after it is gone, and every switch,
// the unloading at device stop and the sending thread's step take it, so that no step runs while
// its entry points, instance or library change.
#include "src/vov/audio/ao_processing.h"

#include <array>
#include <cstring>
#include <mutex>

#include "platform/process_long.h"
#include "src/vov/audio/ao_log.h"
#include "src/vov/audio/ao_ops.h"
#include "src/vov/audio/audio_plugin_api.h"
#include "src/vov/audio/audio_process.h"
#include "src/vov/audio/plugin_loader.h"

namespace vov::audio {

namespace {

struct AgcEntryPoints {
	AgcCreateFn create = nullptr;
	AgcSetConfigFn set_config = nullptr;
	AgcGetConfigFn get_config = nullptr;
	AgcProcessFn process = nullptr;
	AgcFreeFn free = nullptr;

	// The symbols in lookup order, each with the entry point it fills.
	std::array<AudioFunEntry, 5> table()
	{
		return {{{"audio_process_agc_create", entry_slot(create)},
		         {"audio_process_agc_set_config", entry_slot(set_config)},
		         {"audio_process_agc_get_config", entry_slot(get_config)},
		         {"audio_process_agc_process", entry_slot(process)},
		         {"audio_process_agc_free", entry_slot(free)}}};
	}
};

struct HpfEntryPoints {
	HpfCreateFn create = nullptr;
	HpfProcessFn process = nullptr;
	HpfFreeFn free = nullptr;

	std::array<AudioFunEntry, 3> table()
	{
		return {{{"audio_process_hpf_create", entry_slot(create)},
		         {"audio_process_hpf_process", entry_slot(process)},
		         {"audio_process_hpf_free", entry_slot(free)}}};
	}
};

struct AgcStep {
	std::mutex lock;
	PluginLibrary library;
	AgcEntryPoints entry;
	void *instance = nullptr;
	int16_t block = 0;
	bool enabled = false;

	void free_instance()
	{
		if (instance && entry.free)
			entry.free(instance);
		instance = nullptr;
	}
};

struct HpfStep {
	std::mutex lock;
	PluginLibrary library;
	HpfEntryPoints entry;
	HpfState state{};
	bool enabled = false;
};

struct Processing {
	AgcStep agc;
	HpfStep hpf;
};

// Never destroyed: a sending thread may still run a step while the program exits, and the
// libraries must stay mapped under it.
Processing &processing()
{
	static plat::NeverDestroyed<Processing> instance;
	return *instance;
}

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
	HpfStep &hpf = processing().hpf;
	{
		std::lock_guard lock(hpf.lock);
		if (hpf.enabled &&
		    _ao_HPF_Filter(hpf.entry.process, &hpf.state, samples, length) != 0) {
			AO_LOG(VOV_LOG_ERROR, "_ao_Hpf_Filter error.\n");
			return -1;
		}
	}
	AgcStep &agc = processing().agc;
	std::lock_guard lock(agc.lock);
	if (agc.enabled && agc.instance) {
		int32_t out_level = 0;
		uint8_t saturation_warning = 0;
		if (_ao_Agc_Process(agc.entry.process, agc.instance, samples, agc.block, samples,
		                    127, &out_level, 0, &saturation_warning, length) != 0) {
			AO_LOG(VOV_LOG_ERROR, "ZurivizAgc_Process error.\n");
			return -1;
		}
	}
	return 0;
}

void unload_processing_libraries()
{
	AgcStep &agc = processing().agc;
	{
		std::lock_guard lock(agc.lock);
		agc.enabled = false;
		agc.free_instance();
		agc.entry = {};
		agc.library.unload();
	}
	HpfStep &hpf = processing().hpf;
	std::lock_guard lock(hpf.lock);
	hpf.enabled = false;
	hpf.entry = {};
	hpf.library.unload();
}

int enable_agc(uint32_t samplerate, int16_t target_level_dbfs, int16_t compression_gain_db)
{
	AgcConfig config{target_level_dbfs, compression_gain_db, 1};
	AO_LOG(VOV_LOG_INFO, "AO Enable AGC\n");
	AO_LOG(VOV_LOG_INFO,
	       "AO AGC ENABLE: targetLevelDbfs = %d, compressionGaindB = %d, limiterEnable = %d\n",
	       config.targetLevelDbfs, config.compressionGaindB, config.limiterEnable);
	AgcStep &agc = processing().agc;
	std::lock_guard lock(agc.lock);
	if (agc.library.load("libagc.so") != 0) {
		AO_LOG(VOV_LOG_ERROR, "fun:%s,init audioProcess library failed\n",
		       "VOV_AO_EnableAgc");
		return -1;
	}
	if (agc.library.bind(agc.entry.table()) != 0) {
		AO_LOG(VOV_LOG_ERROR, "line:%d get fun address failed\n", __LINE__);
		return -1;
	}
	void *instance = agc.entry.create();
	if (!instance) {
		AO_LOG(VOV_LOG_ERROR, "fun:%s,agc create error.\n", "VOV_AO_EnableAgc");
		return -1;
	}
	int16_t block = agc_block(samplerate);
	if (block == 0) {
		AO_LOG(VOV_LOG_ERROR, "WebRtcAgc do not supoort samplerate: %d\n",
		       static_cast<int>(samplerate));
		agc.entry.free(instance);
		return -1;
	}
	if (agc.entry.set_config(instance, 0, 255, 2, static_cast<int32_t>(samplerate), config) !=
	    0) {
		AO_LOG(VOV_LOG_ERROR, "fun:%s agc set config error\n", "VOV_AO_EnableAgc");
		agc.entry.free(instance);
		return -1;
	}
	agc.free_instance();
	agc.instance = instance;
	agc.block = block;
	if (may_switch("_set_aoAgcEnableFlag", __LINE__))
		agc.enabled = true;
	return 0;
}

int disable_agc()
{
	AO_LOG(VOV_LOG_INFO, "AO AGC DISABLE\n");
	AgcStep &agc = processing().agc;
	std::lock_guard lock(agc.lock);
	if (!agc.instance) {
		AO_LOG(VOV_LOG_WARN, "AO AGC NOT ENABLED\n");
		return 0;
	}
	may_switch("_reset_aoAgcEnableFlag", __LINE__);
	agc.enabled = false;
	agc.free_instance();
	agc.entry = {};
	return 0;
}

int enable_hpf(uint32_t samplerate)
{
	AO_LOG(VOV_LOG_INFO, "AO HPF ENABLE\n");
	HpfStep &hpf = processing().hpf;
	std::lock_guard lock(hpf.lock);
	if (hpf.library.load("libhpf.so") != 0) {
		AO_LOG(VOV_LOG_ERROR, "fun:%s,init audioProcess library failed\n",
		       "VOV_AO_EnableHpf");
		return -1;
	}
	if (hpf.library.bind(hpf.entry.table()) != 0) {
		AO_LOG(VOV_LOG_ERROR, "line:%d get fun address failed\n", __LINE__);
		return -1;
	}
	log_filter_version();
	InitializeFilter(hpf.state, samplerate, hpf.entry.create);
	if (may_switch("_set_aoHpfEnableFlag", __LINE__))
		hpf.enabled = true;
	return 0;
}

int disable_hpf()
{
	AO_LOG(VOV_LOG_INFO, "AO HPF DISABLE\n");
	HpfStep &hpf = processing().hpf;
	std::lock_guard lock(hpf.lock);
	may_switch("_reset_aoHpfEnableFlag", __LINE__);
	hpf.enabled = false;
	hpf.entry = {};
	return 0;
}

} // namespace vov::audio

#include "src/vov/audio/ao_processing.h"

#include <dlfcn.h>

#include "vov_log.h"

namespace vov::audio {

namespace {

// Handles of the loaded plug-in libraries; null while not loaded.
void *g_agc_library = nullptr;
void *g_hpf_library = nullptr;

int deinit_audioProcess_library(void **handle)
{
	int result = 0;
	if (!*handle || dlclose(*handle) != 0) {
		VOV_LOG(VOV_LOG_ERROR, "audio_common", "fun:%s,free audioProcess library failed\n",
		        __func__);
		result = -1;
	}
	*handle = nullptr;
	return result;
}

} // namespace

int process_period(unsigned char *, size_t)
{
	return 0;
}

void unload_processing_libraries()
{
	deinit_audioProcess_library(&g_agc_library);
	deinit_audioProcess_library(&g_hpf_library);
}

} // namespace vov::audio

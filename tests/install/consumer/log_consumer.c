/* Loads the high-pass plug-in through audio output (LD_LIBRARY_PATH names the SDK's lib folder) and
 * logs through the kernel-log writer's header and the media SDK's log call. */
#include <stdio.h>

#include "logger.h"
#include "vov_audio.h"
#include "vov_log.h"

int main(void)
{
	VOVAudioPubAttr attr = {16000, 16, 1, 20, 640, 1};
	if (VOV_AO_EnableHpf(&attr) != 0) {
		fprintf(stderr, "the high-pass plug-in did not load\n");
		return 1;
	}
	VOV_AO_DisableHpf();
	printf("kernel log %s\n", logger_available() ? "available" : "absent");
	vov_log_fun(VOV_LOG_ERROR, VOV_Log_Get_Option(), VOV_LOG_OUT_STDOUT, "consumer", __FILE__,
	            __LINE__, __func__, "plug-in loaded\n");
	return 0;
}

/*
 * Hands out the process's one recorder, created on the first call.
 */
#include "platform/sim/init_process.h"

#include "platform/process_long.h"

namespace plat::sim {

InitProcessRecorder &init_process()
{
	static plat::NeverDestroyed<InitProcessRecorder> recorder;
	return *recorder;
}

} // namespace plat::sim

#include "platform/sim/init_process.h"

namespace plat::sim {

InitProcessRecorder &init_process()
{
	static InitProcessRecorder recorder;
	return recorder;
}

} // namespace plat::sim

// The public start-up and shut-down of the media system: thin shells over the module table.
#include "src/vov/core/system_log.h"
#include "src/vov/core/system_version.h"
#include "src/vov/system/system_module_table.h"
#include "vov_system.h"

using namespace vov;

extern "C" {

int VOV_System_Init(void)
{
	VOV_LOG(VOV_LOG_DEBUG, kSystemTag, "%s Orvanel SDK Version:%s-%s built: %s %s\n",
	        "VOV_System_Init", kSdkVersion, "6589a60e-Sat Oct 17 10:28:17 2020 +0800,",
	        "Oct 20 2020", "14:09:57");
	return system_init();
}

int VOV_System_Exit(void)
{
	VOV_LOG(VOV_LOG_DEBUG, kSystemTag, "%s\n", __func__);
	return system_exit();
}

} // extern "C"

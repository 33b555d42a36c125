// The public start-up and shut-down of the media system: thin shells over the module table.
#include <cstdio>

#include "src/vov/core/error_records.h"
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
	// The records go to the kernel log, which a caller rarely reads: a failed start also says
	// on stderr which step failed and why.
	ErrorRecordCapture capture;
	int result = system_init();
	if (result < 0)
		capture.print(__func__, stderr);
	return result;
}

int VOV_System_Exit(void)
{
	VOV_LOG(VOV_LOG_DEBUG, kSystemTag, "%s\n", __func__);
	return system_exit();
}

} // extern "C"

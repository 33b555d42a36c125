// The maintenance program: brings up the client library, reports the Wi-Fi chip's firmware
// version, upgrades the chip from "./WIFI.bin" or soft-reboots it, and shuts down again.
#include <cstdio>

#include "app/support_library.h"
#include "qv_system.h"
#include "qv_wifi.h"
#ifdef ZERCAM_WITH_SIMULATOR
#include "platform/sim/simulator.h"
#endif

namespace {

// The build identity the program has always reported; tools that read the start-up line expect
// these texts, so they are not the compiler's date.
constexpr const char *kBuildDate = "Mar  9 2021";
constexpr const char *kBuildTime = "09:42:51";
// Shown in place of the version when the chip gave none.
constexpr const char *kNoVersion = "(none)";
constexpr const char *kFirmwareFile = "./WIFI.bin";
// Exit status after a failed upgrade; -1 (255) stays the support library's refusal.
constexpr int kUpgradeFailed = 1;

} // namespace

int main()
{
#ifdef ZERCAM_WITH_SIMULATOR
	plat::sim::register_simulator();
#endif
	// Lines from the client library's threads and the trace printer reach a pipe in order.
	std::setvbuf(stdout, nullptr, _IOLBF, 0);
	if (!support_start())
		return -1;
	Qv_SystemInit();
	const char *version = Qv_WifiGetVersion();
	support_trace_line("ZER3861 Cam Init>>>>>>>>>>build time:%s %s. Ver:%s", kBuildDate,
	                   kBuildTime, version ? version : kNoVersion);
	// A failed upgrade still lets the program shut down in order; only then is it reported.
	bool upgrade_failed = false;
	if (support_file_exists(kFirmwareFile))
		upgrade_failed = Qv_WifiUpgrade(kFirmwareFile) != 0;
	else
		Qv_WifiSoftReboot();
	support_sleep_seconds(2);
	Qv_SystemDeinit();
	support_stop();
	return upgrade_failed ? kUpgradeFailed : 0;
}

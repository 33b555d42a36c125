// Whether the VEZ2 SIMD code paths may run: the processor must carry the unit (listed in
// "/proc/cpuinfo" or known from the chip code), and the marker "/tmp/closesimd" turns them off.
#include "vov_system_util.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/fixed_path.h"
#include "src/vov/core/system_log.h"

namespace {

bool chip_in(int code, std::initializer_list<int> codes)
{
	for (int listed : codes)
		if (listed == code)
			return true;
	return false;
}

int simd_switch(bool chip_has_simd)
{
	if (!chip_has_simd && !is_video_has_simd128_proc())
		return 0;
	return access(plat::FixedPath("/tmp/closesimd").c_str(), F_OK) == 0 ? 0 : 1;
}

} // namespace

extern "C" int is_video_has_simd128_proc(void)
{
	const plat::FixedPath path("/proc/cpuinfo");
	std::unique_ptr<FILE, int (*)(FILE *)> file(fopen(path.c_str(), "r"), fclose);
	if (!file) {
		VOV_LOG(VOV_LOG_DEBUG, vov::kSystemTag, "[ignored]fopen %s returns NULL\n",
		        "/proc/cpuinfo");
		return 0;
	}
	char line[512];
	while (fgets(line, sizeof line, file.get())) {
		if (strlen(line) < 24)
			continue;
		const char *ases = strstr(line, "ASEs implemented");
		if (ases && strstr(ases + strlen("ASEs implemented"), "vez_v2"))
			return 1;
	}
	VOV_LOG(VOV_LOG_DEBUG, vov::kSystemTag, "[ignored]read %s ret is NULL", "/proc/cpuinfo");
	return 0;
}

extern "C" int is_video_simd_enabled(void)
{
	int code = get_cpu_id();
	return simd_switch(chip_in(code, {0, 2, 3, 4, 6, 7, 8, 9, 10, 15, 16, 17, 18, 19, 20}));
}

extern "C" int is_move_simd_enabled(void)
{
	int code = get_cpu_id();
	return simd_switch(chip_in(code, {0, 3, 7, 8, 9, 10, 16, 17, 18, 19, 20}));
}

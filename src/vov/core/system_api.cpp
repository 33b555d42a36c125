// The public VOV_System_ calls of time, registers, names and memory pools: thin shells over the
// system services. Start-up and shut-down start the modules above the core, so they are
// vov_system's.
#include <cstdio>

#include "src/vov/core/system_log.h"
#include "src/vov/core/system_version.h"
#include "vov_mempool.h"
#include "vov_system.h"
#include "vov_system_util.h"

using namespace vov;

extern "C" {

uint64_t VOV_System_GetTimeUs(void)
{
	return system_gettime(SYSTEM_CLOCK_MONOTONIC);
}

int VOV_System_SetTimeUs(uint64_t usec)
{
	return system_rebase_time(static_cast<int64_t>(usec));
}

uint32_t VOV_System_ReadReg32(uint32_t addr)
{
	uint32_t value;
	if (system_read_reg(addr, &value) != 0) {
		VOV_LOG(VOV_LOG_ERROR, kSystemTag, "%s(): failed\n", __func__);
		return 0;
	}
	return value;
}

void VOV_System_WriteReg32(uint32_t addr, uint32_t value)
{
	if (system_write_reg(addr, value) != 0)
		VOV_LOG(VOV_LOG_ERROR, kSystemTag, "%s(): failed\n", __func__);
}

int VOV_System_GetVersionString(char *buf)
{
	if (!buf)
		return -1;
	std::sprintf(buf, "VOV-%s", kSdkVersion);
	return 0;
}

const char *VOV_System_GetChipName(void)
{
	return get_chip_name(get_cpu_id());
}

const char *VOV_System_GetPixFmtName(int code)
{
	return get_pixfmt_name(code);
}

int VOV_System_CreateMemPool(int pool_id, int size, const char *name)
{
	return mempool_create(pool_id, size, name);
}

} // extern "C"

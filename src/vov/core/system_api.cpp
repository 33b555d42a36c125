// The public VOV_System_ calls of start-up, time, registers, names and memory pools: thin shells
// over the system services.
#include <cstdio>

#include "src/vov/core/system_log.h"
#include "src/vov/core/system_modules.h"
#include "vov_mempool.h"
#include "vov_system.h"
#include "vov_system_util.h"

using namespace vov;

namespace {

constexpr const char *kVersion = "1.1.1";

} // namespace

extern "C" {

int VOV_System_Init(void)
{
	VOV_LOG(VOV_LOG_DEBUG, kSystemTag, "%s Orvanel SDK Version:%s-%s built: %s %s\n",
	        "VOV_System_Init", kVersion, "6589a60e-Sat Oct 17 10:28:17 2020 +0800,",
	        "Oct 20 2020", "14:09:57");
	return system_init();
}

int VOV_System_Exit(void)
{
	VOV_LOG(VOV_LOG_DEBUG, kSystemTag, "%s\n", __func__);
	return system_exit();
}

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
	std::sprintf(buf, "VOV-%s", kVersion);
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

// The binding of memory pools to channel numbers, which the buffer manager asks when it creates a
// pool. Bindings are made once and never undone.
#include <algorithm>
#include <mutex>

#include "platform/process_long.h"
#include "src/vov/framesource/framesource.h"
#include "vov_mempool.h"

namespace vov::fs {

namespace {

constexpr unsigned kPoolChannels = 32;

struct PoolTable {
	std::mutex mutex;
	bool created = false;
	int32_t pools[kPoolChannels];
};

PoolTable &pool_table()
{
	static plat::NeverDestroyed<PoolTable> table;
	return *table;
}

} // namespace

} // namespace vov::fs

using namespace vov::fs;

extern "C" int VOV_FrameSource_SetPool(unsigned chnNum, int poolId)
{
	if (chnNum >= kPoolChannels) {
		FS_LOG(VOV_LOG_ERROR, "%s(%d):chnNum(%d) error\n", __func__, __LINE__,
		       static_cast<int>(chnNum));
		return -1;
	}
	if (!VOV_PoolGet(poolId)) {
		FS_LOG(VOV_LOG_ERROR, "%s(%d):POOL is not init\n", __func__, __LINE__);
		return -1;
	}
	PoolTable &table = pool_table();
	std::lock_guard lock(table.mutex);
	if (!table.created) {
		std::fill(std::begin(table.pools), std::end(table.pools), -1);
		table.created = true;
	}
	if (table.pools[chnNum] >= 0) {
		FS_LOG(VOV_LOG_ERROR, "%s(%d):pools already set\n", __func__, __LINE__);
		return -1;
	}
	table.pools[chnNum] = poolId;
	return 0;
}

extern "C" int VOV_FrameSource_GetPool(unsigned chnNum)
{
	if (chnNum >= kPoolChannels) {
		FS_LOG(VOV_LOG_ERROR, "%s(%d):chnNum(%d) error\n", __func__, __LINE__,
		       static_cast<int>(chnNum));
		return -1;
	}
	PoolTable &table = pool_table();
	std::lock_guard lock(table.mutex);
	if (!table.created || table.pools[chnNum] < 0) {
		FS_LOG(VOV_LOG_ERROR, "%s(%d):chnNum: %d not bind pool\n", __func__, __LINE__,
		       static_cast<int>(chnNum));
		return -1;
	}
	return table.pools[chnNum];
}

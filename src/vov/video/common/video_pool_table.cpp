/*
 * Keeps one pool id per channel number under a mutex. Both set and get first reject a number out
 * of range, then take the lock. The first set fills the table with -1, meaning unbound, and
 * created_ tells get whether that has happened.
 */
#include "src/vov/video/common/video_pool_table.h"

#include <algorithm>

#include "vov_log.h"
#include "vov_mempool.h"

namespace vov::video {

bool ChannelPoolTable::checked(int64_t chn, const char *tag, const char *func)
{
	if (chn >= 0 && chn < kChannels)
		return true;
	VOV_LOG(VOV_LOG_ERROR, tag, "%s(%d):chnNum(%d) error\n", func, __LINE__,
	        static_cast<int>(chn));
	return false;
}

int ChannelPoolTable::set(int64_t chn, int pool_id, const char *tag, const char *func)
{
	if (!checked(chn, tag, func))
		return -1;
	if (!VOV_PoolGet(pool_id)) {
		VOV_LOG(VOV_LOG_ERROR, tag, "%s(%d):POOL is not init\n", func, __LINE__);
		return -1;
	}
	std::lock_guard lock(mutex_);
	if (!created_) {
		std::fill(std::begin(pools_), std::end(pools_), -1);
		created_ = true;
	}
	// Pool ids from 0 up count as bound, so a second set leaves the first binding in place and
	// fails.
	if (pools_[chn] >= 0) {
		VOV_LOG(VOV_LOG_ERROR, tag, "%s(%d):pools already set\n", func, __LINE__);
		return -1;
	}
	pools_[chn] = pool_id;
	return 0;
}

int ChannelPoolTable::get(int64_t chn, const char *tag, const char *func)
{
	if (!checked(chn, tag, func))
		return -1;
	std::lock_guard lock(mutex_);
	if (!created_ || pools_[chn] < 0) {
		VOV_LOG(VOV_LOG_ERROR, tag, "%s(%d):chnNum: %d not bind pool\n", func, __LINE__,
		        static_cast<int>(chn));
		return -1;
	}
	return pools_[chn];
}

} // namespace vov::video

// The binding of memory pools to channel numbers, which the buffer manager asks when it creates a
// pool.
#include "platform/process_long.h"
#include "src/vov/framesource/framesource.h"
#include "src/vov/video/common/video_pool_table.h"

namespace {

vov::video::ChannelPoolTable &pool_table()
{
	static plat::NeverDestroyed<vov::video::ChannelPoolTable> table;
	return *table;
}

} // namespace

extern "C" int VOV_FrameSource_SetPool(unsigned chnNum, int poolId)
{
	return pool_table().set(chnNum, poolId, vov::fs::kTag, __func__);
}

extern "C" int VOV_FrameSource_GetPool(unsigned chnNum)
{
	return pool_table().get(chnNum, vov::fs::kTag, __func__);
}

// The mark a pool id no channel uses carries in the buffer manager's instance table, so that the
// ISP's NCU buffer is known not to be a pool's.
#pragma once

namespace vov {

// Marks POOL_ID as used by no pool; -1 when a pool exists there (or the id is invalid).
int vbm_mark_unused_pool(int pool_id);

} // namespace vov

// A failure record with the function's name (VOV_LOG_OPT_FUNC) names the allocator's step by its
// own name: "buddy_alloc", never the C++ method that runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "src/vov/core/alloc/buddy_manager.h"
#include "src/vov/core/alloc/continuous_manager.h"
#include "src/vov/core/alloc/mempool_continuous.h"
#include "tests/support/alloc_board.h"
#include "vov_log.h"
#include "vov_mempool.h"

// A namespace of its own: the unity build puts this file beside the managers' other tests.
namespace alloc_step_names {
namespace {

using testing::Contains;
using zercam::test::AllocBoard;

constexpr int64_t kLength = 8192;
// An id outside 0..31 never holds a pool.
constexpr int kNoPool = -1;
// The continuous manager works on addresses only.
constexpr uintptr_t kAddressBase = 0x40000000;

// The buddy manager keeps its tree in the region and a pool's manager zeroes it: real memory.
struct Region {
	Region() : bytes(std::aligned_alloc(4096, kLength)) {}
	~Region() { std::free(bytes); }
	uintptr_t base() const { return reinterpret_cast<uintptr_t>(bytes); }
	void *bytes;
};

class FunctionNames {
public:
	FunctionNames() : option_(VOV_Log_Get_Option()) { VOV_Log_Set_Option(VOV_LOG_OPT_FUNC); }
	~FunctionNames() { VOV_Log_Set_Option(option_); }

private:
	uint32_t option_;
};

TEST(AllocStepNames, FailureRecordsNameTheStep)
{
	AllocBoard board;
	FunctionNames names;
	Region buddy_region, pool_region;
	vov::BuddyManager buddy;
	vov::ContinuousManager continuous;
	vov::MempoolContinuous pool;
	// An 8192-byte buddy region has one free 4096 leaf once its records take the other.
	ASSERT_EQ(buddy.init(buddy_region.base(), kLength), 0);
	ASSERT_NE(buddy.alloc(4096), 0u);
	ASSERT_EQ(continuous.init(kAddressBase, kLength), 0);
	ASSERT_EQ(pool.init(pool_region.base(), kLength, "pool"), 0);

	// clang-format off
	const struct {
		std::function<void()> fail;
		const char *record;
	} cases[] = {
	        {[&] { buddy.alloc(4096); }, "[buddy_alloc]Can't alloc memery\n"},
	        {[&] { buddy.free(buddy_region.base() + 1); }, "[buddy_free]Can't free memery\n"},
	        {[&] { vov::BuddyManager().init(0, kLength); }, "[buddy_init]Mem Manager mode init error, base addr is NULL\n"},
	        {[&] { continuous.alloc(2 * kLength); }, "[continuous_alloc]Can't alloc memery: 16384\n"},
	        {[&] { continuous.free(1); }, "[continuous_free]Can't free memery\n"},
	        {[&] { vov::ContinuousManager().init(0, kLength); }, "[continuous_init]Mem Manager mode init error, base addr is NULL\n"},
	        {[&] { pool.alloc(0, "owner"); }, "[mempool_continuous_alloc]continuous alloc size(0) error\n"},
	        {[&] { pool.free(1); }, "[mempool_continuous_free]Can't free memery\n"},
	        {[&] { vov::MempoolContinuous().init(pool_region.base(), 255, "small"); },
	         "[mempool_continuous_init]Mem Manager mode init error, continuous size is too "
	         "small\n"},
	        // The pool table's records name the public call that ran, not the table's method.
	        {[] { VOV_PoolAlloc(kNoPool, nullptr, 16, "owner"); }, "[VOV_PoolAlloc]VOVAlloc *alloc = NULL\n"},
	        {[] { VOV_PoolFree(kNoPool, nullptr, 0); }, "[VOV_PoolFree]VOVAlloc *alloc == NULL or ptr == NULL\n"},
	        {[] { VOV_PoolAlloc_Dump(kNoPool); }, "[VOV_PoolAlloc_Dump]get za mempool error: -1\n"},
	};
	// clang-format on
	for (const auto &c : cases) {
		SCOPED_TRACE(c.record);
		board.mark_log();
		c.fail();
		EXPECT_THAT(board.messages(), Contains(c.record));
	}
}

} // namespace
} // namespace alloc_step_names

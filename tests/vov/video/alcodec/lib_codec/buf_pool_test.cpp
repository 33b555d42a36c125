/*
 * Exercises the buffer pool and its pixel-map variant from setup to teardown, including setups
 * that must fail. Each test initialises a pool over a counting allocator, takes and unreferences
 * buffers where setup succeeds, and deinitialises it. Leaks show up as a non-zero live count,
 * either in the allocator or in the counted metadata that the pool clones for its buffers. The
 * pixel-map failure cases also compare the printed line, which tells which setup step gave up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "src/vov/video/alcodec/lib_codec/buf_pool.h"
#include "src/vov/video/alcodec/lib_common/fourcc.h"
#include "tests/support/capture.h"
#include "tests/vov/video/alcodec/support/counting_allocator.h"

namespace {

using alcodec_test::CountingAllocator;
using zercam::test::printed_by;

// A template whose clones count themselves and whose clone number FAIL_AT (from 1) fails.
struct CountedMeta {
	// Must stay the first member: the callbacks receive a TMetaData pointer and cast it back to
	// CountedMeta.
	TMetaData base;
	// Both counters belong to the test and are shared by the template and its clones, so they must
	// outlive the pool.
	int *live;
	int *clones;
	int fail_at;
};

bool destroy_counted(TMetaData *meta)
{
	auto *counted = reinterpret_cast<CountedMeta *>(meta);
	--*counted->live;
	delete counted;
	return true;
}

// Declared ahead because make_counted stores this callback and the callback itself calls
// make_counted.
TMetaData *clone_counted(TMetaData *meta);

TMetaData *make_counted(int *live, int *clones, int fail_at)
{
	++*live;
	auto *counted = new CountedMeta{
	        {AL_META_TYPE_STREAM, destroy_counted, clone_counted}, live, clones, fail_at};
	return &counted->base;
}

TMetaData *clone_counted(TMetaData *meta)
{
	auto *counted = reinterpret_cast<CountedMeta *>(meta);
	// The count rises before the comparison, so the first clone is number 1 and a fail_at of 0
	// never matches. A failed clone leaves the live count alone.
	if (++*counted->clones == counted->fail_at)
		return nullptr;
	return make_counted(counted->live, counted->clones, counted->fail_at);
}

TEST(BufPool, TakesEveryBufferOnceAndGetsThemBackOnRelease)
{
	CountingAllocator alloc;
	TBufPool pool;
	TBufPoolConfig config;
	AL_BufPoolConfig_Init(&config, "stream", nullptr, 256, 3, 0);
	ASSERT_TRUE(AL_BufPool_Init(&pool, alloc.allocator(), &config));
	TBuffer *taken[3];
	for (auto &buf : taken) {
		buf = AL_BufPool_GetBuffer(&pool, AL_BUF_MODE_NONBLOCK);
		ASSERT_NE(buf, nullptr);
		EXPECT_EQ(buf->iRefCount, 1);
		EXPECT_NE(AL_Buffer_GetDataChunk(buf, 0), nullptr);
		EXPECT_EQ(AL_Buffer_GetSizeChunk(buf, 0), 256u);
	}
	EXPECT_EQ(AL_BufPool_GetBuffer(&pool, AL_BUF_MODE_NONBLOCK), nullptr);
	AL_Buffer_Unref(taken[1]);
	// Only taken[1] is free, so the same pointer must return. That take also renews its reference,
	// so the loop below drops exactly one per buffer.
	EXPECT_EQ(AL_BufPool_GetBuffer(&pool, AL_BUF_MODE_NONBLOCK), taken[1]);
	for (auto &buf : taken)
		AL_Buffer_Unref(buf);
	AL_BufPool_Deinit(&pool);
	EXPECT_EQ(alloc.live(), 0u);
	EXPECT_EQ(pool.pPool, nullptr);
}

TEST(BufPool, MemoryLessBuffersHoldNone)
{
	CountingAllocator alloc;
	TBufPool pool;
	TBufPoolConfig config;
	AL_BufPoolConfig_Init(&config, "stream", nullptr, 4096, 2, 1);
	ASSERT_TRUE(AL_BufPool_Init(&pool, alloc.allocator(), &config));
	TBuffer *buf = AL_BufPool_GetBuffer(&pool, AL_BUF_MODE_BLOCK);
	ASSERT_NE(buf, nullptr);
	EXPECT_EQ(AL_Buffer_GetDataChunk(buf, 0), nullptr);
	AL_Buffer_Unref(buf);
	AL_BufPool_Deinit(&pool);
	EXPECT_EQ(alloc.live(), 0u);
}

// Each buffer carries its own clone; the pool destroys them and its template.
TEST(BufPool, FailedBufferLeavesNothing)
{
	// 0 lets setup succeed; 2 fails the second of three clones, when the template and one clone
	// already exist.
	for (int fail_at : {0, 2}) {
		CountingAllocator alloc;
		int live = 0;
		int clones = 0;
		TBufPool pool;
		TBufPoolConfig config;
		AL_BufPoolConfig_Init(&config, "stream", make_counted(&live, &clones, fail_at), 64,
		                      3, 0);
		bool made = AL_BufPool_Init(&pool, alloc.allocator(), &config);
		EXPECT_EQ(made, fail_at == 0) << fail_at;
		if (made) {
			// One template plus three clones.
			EXPECT_EQ(live, 4);
			AL_BufPool_Deinit(&pool);
		}
		EXPECT_EQ(pool.uNumBuf, 0u);
		EXPECT_EQ(live, 0) << fail_at;
		EXPECT_EQ(alloc.live(), 0u) << fail_at;
	}
}

TEST(BufPool, RefusesNoAllocatorAndNoBuffers)
{
	CountingAllocator alloc;
	TBufPool pool;
	TBufPoolConfig config;
	int live = 0;
	int clones = 0;
	AL_BufPoolConfig_Init(&config, "stream", make_counted(&live, &clones, 0), 64, 1, 0);
	// Init consumes the template even when it refuses, so live falls from 1 to 0 and the caller
	// must not destroy it.
	EXPECT_FALSE(AL_BufPool_Init(&pool, nullptr, &config));
	EXPECT_EQ(live, 0);
	EXPECT_EQ(pool.pMetaData, nullptr);
	AL_BufPoolConfig_Init(&config, "stream", nullptr, 64, 0, 0);
	EXPECT_FALSE(AL_BufPool_Init(&pool, alloc.allocator(), &config));
	EXPECT_EQ(alloc.live(), 0u);
}

TEST(BufPool, DecommitReleasesAWaitingTaker)
{
	CountingAllocator alloc;
	TBufPool pool;
	TBufPoolConfig config;
	AL_BufPoolConfig_Init(&config, "stream", nullptr, 64, 1, 0);
	ASSERT_TRUE(AL_BufPool_Init(&pool, alloc.allocator(), &config));
	TBuffer *buf = AL_BufPool_GetBuffer(&pool, AL_BUF_MODE_BLOCK);
	ASSERT_NE(buf, nullptr);
	AL_BufPool_Decommit(&pool);
	// The only buffer is still held, so without the decommit this blocking call would have nothing
	// to return.
	EXPECT_EQ(AL_BufPool_GetBuffer(&pool, AL_BUF_MODE_BLOCK), nullptr);
	AL_Buffer_Unref(buf);
	AL_BufPool_Deinit(&pool);
}

TPixMapBufPoolConfig nv12_config(int32_t luma_plane_id)
{
	TPixMapBufPoolConfig config{};
	config.uNumBuf = 2;
	config.debugName = "PixBuf";
	config.iWidth = 64;
	config.iHeight = 32;
	config.uFourCC = AL_FOURCC('N', 'V', '1', '2');
	config.tPlanesDesc[0] = {luma_plane_id, 0, 64, 64 * 32};
	// The second plane starts at 2048, where the first ends, and adds 1024 bytes, giving the 3072
	// of zBufSize.
	config.tPlanesDesc[1] = {1, 64 * 32, 64, 64 * 16};
	config.iNbPlanes = 2;
	config.zBufSize = 64 * 48;
	return config;
}

TEST(PixMapBufPool, MakesBuffersWithTheirPlanes)
{
	CountingAllocator alloc;
	TBufPool pool;
	TPixMapBufPoolConfig config = nv12_config(0);
	ASSERT_TRUE(AL_PixMapBufPool_Init(&pool, alloc.allocator(), &config));
	TBuffer *buf = AL_BufPool_GetBuffer(&pool, AL_BUF_MODE_NONBLOCK);
	ASSERT_NE(buf, nullptr);
	EXPECT_EQ(AL_Buffer_GetSizeChunk(buf, 0), 64u * 48u);
	AL_Buffer_Unref(buf);
	AL_BufPool_Deinit(&pool);
	EXPECT_EQ(alloc.live(), 0u);
}

TEST(PixMapBufPool, FailuresPrintTheirLineAndLeaveNothing)
{
	CountingAllocator alloc;
	TBufPool pool;
	TPixMapBufPoolConfig config = nv12_config(7);
	EXPECT_EQ(printed_by([&] {
		          EXPECT_FALSE(AL_PixMapBufPool_Init(&pool, alloc.allocator(), &config));
	          }),
	          "AL_PixMapBuffer_Allocate_And_AddPlanes failed\n");
	EXPECT_EQ(alloc.live(), 0u);

	config = nv12_config(0);
	alloc.refuse_allocations(true);
	EXPECT_EQ(printed_by([&] {
		          EXPECT_FALSE(AL_PixMapBufPool_Init(&pool, alloc.allocator(), &config));
	          }),
	          "AL_PixMapBuffer_Allocate_And_AddPlanes failed\n");

	// Allocations are still refused here, yet the message differs: a zero count fails in the
	// earlier structure step.
	config.uNumBuf = 0;
	EXPECT_EQ(printed_by([&] {
		          EXPECT_FALSE(AL_PixMapBufPool_Init(&pool, alloc.allocator(), &config));
	          }),
	          "AL_sBufPool_InitStructure failed\n");
	EXPECT_EQ(alloc.live(), 0u);
}

} // namespace

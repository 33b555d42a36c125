/*
 * Exercises the small containers that hold buffers between coding stages: the source reorder
 * context, the frame queue with its request pool, the id list, and the stream and intermediate
 * buffer managers. Each test builds one container, fills it to its limit, and checks what comes
 * out and in which order. Sources move from ahead to ready to used before they are ended, and the
 * tests drive those steps in that order. The stream manager is also run with several threads at
 * once, and misuse is checked with death tests that match the text of the failed assertion.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "al_pic_format.h"

#include "src/vov/video/alcodec/lib_buf_mngt/frame_queue.h"
#include "src/vov/video/alcodec/lib_buf_mngt/id_list.h"
#include "src/vov/video/alcodec/lib_buf_mngt/interm_manager.h"
#include "src/vov/video/alcodec/lib_buf_mngt/src_reorder.h"
#include "src/vov/video/alcodec/lib_buf_mngt/stream_manager.h"

namespace alcodec::test {
namespace {

// Puts the order into both the address and the request, so a test can tell from either one which
// source it got back: order 1 gives address 0x1001 and value 1.
TSourceRecord source(uint32_t uOrder)
{
	TSourceRecord src{};
	src.tAddrs.uPhysAddrY = 0x1000 + uOrder;
	src.tRequest.iValue = int32_t(uOrder);
	return src;
}

// Ties Init and Deinit to the lifetime of the object, so a test that returns early through an
// ASSERT still releases the context. The tests create it on the heap because the context is a
// member.
struct SrcReorder {
	SrcReorder() { AL_SrcReorder_Init(&ctx); }
	~SrcReorder() { AL_SrcReorder_Deinit(&ctx); }
	void add(uint32_t uOrder)
	{
		// This record dies when add returns, so later reads through the context hold only if it
		// keeps its own copy.
		TSourceRecord src = source(uOrder);
		AL_SrcReorder_AddSrcBuffer(&ctx, &src);
	}
	TSrcReorder ctx;
};

TEST(SrcReorder, SourcesBecomeReadyInArrivalOrderUpToTheEndMarker)
{
	auto r = std::make_unique<SrcReorder>();
	EXPECT_EQ(AL_SrcReorder_PromoteNext(&r->ctx), nullptr);
	r->add(0);
	r->add(1);
	// A null source marks the end of the stream. It takes the next order, 2, behind the two real
	// sources.
	AL_SrcReorder_AddSrcBuffer(&r->ctx, nullptr);
	for (int32_t i : {0, 1}) {
		// The marker is already queued here, but the stream has not ended while a source in front
		// of it still waits to be promoted.
		EXPECT_FALSE(AL_SrcReorder_IsEndOfStream(&r->ctx));
		TEncRequestInfo *pCmd = AL_SrcReorder_PromoteNext(&r->ctx);
		ASSERT_NE(pCmd, nullptr);
		EXPECT_EQ(pCmd->iValue, i);
	}
	EXPECT_EQ(AL_SrcReorder_PromoteNext(&r->ctx), nullptr);
	EXPECT_TRUE(AL_SrcReorder_IsEndOfStream(&r->ctx));
	// Promotion does not consume a source: both stay counted as ready until they are marked as
	// used.
	EXPECT_EQ(AL_SrcReorder_GetReadyCount(&r->ctx), 2);

	// Coded out of order: 1 before 0, with a drop and a retry of 1.
	EXPECT_EQ(AL_SrcReorder_GetReadyCommand(&r->ctx, 1)->iValue, 1);
	// Marking moves source 1 from ready to used, and Cancel moves it back, so the same picture can
	// be coded again.
	AL_SrcReorder_MarkSrcBufferAsUsed(&r->ctx, 1);
	EXPECT_FALSE(AL_SrcReorder_IsSrcReady(&r->ctx, 1));
	AL_SrcReorder_Cancel(&r->ctx, 1);
	EXPECT_TRUE(AL_SrcReorder_IsSrcReady(&r->ctx, 1));
	AL_SrcReorder_MarkSrcBufferAsUsed(&r->ctx, 1);
	EXPECT_EQ(AL_SrcReorder_GetSrcBuffer(&r->ctx, 1)->tAddrs.uPhysAddrY, 0x1001u);
	// Ending is the last step for a used source. After it the order no longer resolves to a
	// record, and source 0 is the one still counted as ready.
	AL_SrcReorder_EndSrcBuffer(&r->ctx, 1);
	EXPECT_EQ(AL_SrcReorder_GetSrcBuffer(&r->ctx, 1), nullptr);
	EXPECT_EQ(AL_SrcReorder_GetReadyCount(&r->ctx), 1);
	// Order 2 belongs to the end marker, which resolves to a record with a zero address and not to
	// null.
	EXPECT_EQ(AL_SrcReorder_GetSrcBuffer(&r->ctx, 2)->tAddrs.uPhysAddrY, 0u);
}

TEST(SrcReorder, VectorsHoldOneSourcePerEntry)
{
	TSourceVector v;
	SourceVector_Init(&v);
	TSourceRecord a{}, b{};
	EXPECT_TRUE(SourceVector_Add(&v, 3, &a));
	// An order one full size further on falls on the entry that 3 occupies. The add is refused and
	// the first pointer stays, as the checks on Get and Size confirm.
	EXPECT_FALSE(SourceVector_Add(&v, 3 + AL_SRC_REORDER_SIZE, &b));
	EXPECT_TRUE(SourceVector_IsIn(&v, 3));
	EXPECT_EQ(SourceVector_Get(&v, 3), &a);
	EXPECT_EQ(SourceVector_Size(&v), 1);
	SourceVector_Remove(&v, 3);
	EXPECT_EQ(SourceVector_Size(&v), 0);
}

using SrcReorderDeathTest = ::testing::Test;

// Orders 0 to AL_SRC_REORDER_SIZE - 1 fill the context, so the next one needs the entry of source
// 0. The three cases leave source 0 in a different vector each time, and the assertion must name
// that vector.
TEST(SrcReorderDeathTest, SourceThirtyEightAheadOfOneStillHeldFails)
{
	struct Case {
		const char *vector;
		int iMoves; // 0 ahead, 1 ready, 2 used
	};
	// The moves add up: case 2 promotes source 0 and then marks it as used, because a source has
	// to be ready before it can be used.
	for (const Case &c :
	     {Case{"aheadSources", 0}, Case{"readySources", 1}, Case{"usedSources", 2}}) {
		// The statement runs in a child process, so the abort leaves this process and the next
		// case untouched. The parentheses in the pattern are escaped because it is a regular
		// expression.
		EXPECT_DEATH(
		        {
			        auto r = std::make_unique<SrcReorder>();
			        for (uint32_t i = 0; i < AL_SRC_REORDER_SIZE; i++)
				        r->add(i);
			        if (c.iMoves >= 1)
				        AL_SrcReorder_PromoteNext(&r->ctx);
			        if (c.iMoves >= 2)
				        AL_SrcReorder_MarkSrcBufferAsUsed(&r->ctx, 0);
			        r->add(AL_SRC_REORDER_SIZE);
		        },
		        std::string("!SourceVector_IsIn\\(&pCtx->") + c.vector +
		                ", pCtx->aheadCount\\)");
	}
}

TEST(SrcReorderDeathTest, MisuseFails)
{
	// Source 0 was added but not marked as used, so there is nothing for Cancel to take back.
	EXPECT_DEATH(
	        {
		        auto r = std::make_unique<SrcReorder>();
		        r->add(0);
		        AL_SrcReorder_Cancel(&r->ctx, 0);
	        },
	        "SourceVector_IsIn\\(&pCtx->usedSources, uSrcOrder\\)");
	// No source was added, so order 0 is in none of the vectors and the lookup finds no vector to
	// remove it from.
	EXPECT_DEATH(
	        {
		        auto r = std::make_unique<SrcReorder>();
		        AL_SrcReorder_EndSrcBuffer(&r->ctx, 0);
	        },
	        "pVector");
}

// The queue is a ring over caller-owned storage. One of the four slots stays empty, so three items
// fit and the fourth push is refused.
TEST(FrameQueue, HoldsCapacityLessOneAndRefusesMore)
{
	int items[4] = {0, 1, 2, 3};
	int *storage[4];
	FrameQueue<int> q;
	FrameQueue_Init(&q, storage, 4);
	EXPECT_TRUE(FrameQueue_IsEmpty(&q));
	EXPECT_EQ(FrameQueue_Pop(&q), nullptr);
	EXPECT_EQ(FrameQueue_Front(&q), nullptr);
	for (int i = 0; i < 3; i++)
		EXPECT_TRUE(FrameQueue_Push(&q, &items[i]));
	EXPECT_FALSE(FrameQueue_Push(&q, &items[3]));
	EXPECT_EQ(FrameQueue_Front(&q), &items[0]);
	EXPECT_EQ(FrameQueue_At(&q, 2), &items[2]);
	EXPECT_EQ(FrameQueue_Pop(&q), &items[0]);
	// One pop made room, so this push succeeds and wraps around to the start of the storage.
	EXPECT_TRUE(FrameQueue_Push(&q, &items[3]));
	// At counts from the current front and not from the start of the storage: the queue now holds
	// items 1, 2 and 3, so position 2 is item 3.
	EXPECT_EQ(FrameQueue_At(&q, 2), &items[3]);
	for (int i = 1; i < 4; i++)
		EXPECT_EQ(FrameQueue_Pop(&q), &items[i]);
	EXPECT_TRUE(FrameQueue_IsEmpty(&q));
}

TEST(FrameQueue, RequestSlotsWrapAndTheHolderHandsItsRecord)
{
	auto pool = std::make_unique<FrameReqPool<int>>();
	pool->iNext = 0;
	int *first = FrameReqPool_GetNext(pool.get());
	// With the call above, this loop hands out each slot once, so the following call has to wrap
	// to the first one. Slots are reused without any check that the earlier user is done.
	for (int i = 1; i < kFrameReqPoolSize; i++)
		FrameReqPool_GetNext(pool.get());
	EXPECT_EQ(FrameReqPool_GetNext(pool.get()), first);
	// Without the reset the next slot would be the second one, because the wrapped call has just
	// handed out the first.
	FrameReqPool_Reset(pool.get());
	EXPECT_EQ(FrameReqPool_GetNext(pool.get()), first);
	RecordHolder<int> holder{5, 0};
	EXPECT_EQ(*RecordHolder_Take(&holder), 5);
	RecordHolder_Reset(&holder);
	EXPECT_EQ(holder.iIndex, 0);
}

// Copies the live part of the list, iCount entries, so it can be compared with an expected vector
// in one check.
std::vector<int32_t> ids(const TIdList &list)
{
	return {list.pIds, list.pIds + list.iCount};
}

TEST(IdList, RotatesRemovesAndRefusesBeyondItsRoom)
{
	int32_t storage[4];
	TIdList list;
	IdList_Init(&list, storage, 4);
	for (int32_t id : {1, 2, 3, 4})
		EXPECT_TRUE(IdList_Append(&list, id));
	// All four places are taken, so the append reports failure and the list keeps its contents, as
	// the reversed order below shows.
	EXPECT_FALSE(IdList_Append(&list, 5));
	IdList_Reverse(&list);
	EXPECT_EQ(ids(list), (std::vector<int32_t>{4, 3, 2, 1}));
	IdList_Clear(&list);
	for (int32_t id : {1, 2, 3})
		IdList_Append(&list, id);
	// Moving 2 closes the gap it leaves: 1, 2, 3 becomes 1, 3, 2, with the others in their old
	// order.
	IdList_MoveToBack(&list, 2);
	EXPECT_EQ(ids(list), (std::vector<int32_t>{1, 3, 2}));
	// Id 9 is not in the list. Moving or removing an absent id changes nothing.
	IdList_MoveToBack(&list, 9);
	IdList_Remove(&list, 9);
	EXPECT_EQ(ids(list), (std::vector<int32_t>{1, 3, 2}));
	IdList_Remove(&list, 1);
	EXPECT_EQ(ids(list), (std::vector<int32_t>{3, 2}));
	EXPECT_TRUE(IdList_Contains(&list, 2));
	EXPECT_FALSE(IdList_Contains(&list, 1));
	// The destination has room for one id, so copying 3, 2 keeps just the first and does not write
	// past the storage.
	int32_t small[1];
	TIdList copy;
	IdList_Init(&copy, small, 1);
	IdList_Copy(&list, &copy);
	EXPECT_EQ(ids(copy), (std::vector<int32_t>{3}));
}

// Builds an entry that the manager accepts unless the address is zero. The memory is one shared
// byte although uSize says 4096, so nothing may read or write through these entries.
TStreamBufEntry stream(uint32_t uPhysAddr)
{
	static uint8_t memory[1];
	TStreamBufEntry entry{};
	entry.uPhysAddr = uPhysAddr;
	entry.pVirtAddr = memory;
	entry.uSize = 4096;
	return entry;
}

// An entry needs both a CPU pointer and a nonzero physical address. The two refused entries must
// not use up room, since AL_STREAM_MNGR_SIZE valid ones still fit afterwards.
TEST(StreamMngr, RefusesZeroAddressesAndTheEntryBeyondCapacity)
{
	TStreamMngr *pCtx;
	ASSERT_EQ(AL_StreamMngr_Init(&pCtx), 1);
	TStreamBufEntry noCpu = stream(0x100);
	noCpu.pVirtAddr = nullptr;
	EXPECT_FALSE(AL_StreamMngr_AddBuffer(pCtx, &noCpu));
	TStreamBufEntry noPhys = stream(0);
	EXPECT_FALSE(AL_StreamMngr_AddBuffer(pCtx, &noPhys));
	for (uint32_t i = 0; i < AL_STREAM_MNGR_SIZE; i++) {
		TStreamBufEntry entry = stream(0x100 + i);
		EXPECT_TRUE(AL_StreamMngr_AddBuffer(pCtx, &entry));
	}
	TStreamBufEntry extra = stream(0x99);
	EXPECT_FALSE(AL_StreamMngr_AddBuffer(pCtx, &extra));
	// Giving back also needs a free place, so a full manager refuses it just as it refuses an add.
	EXPECT_FALSE(AL_StreamMngr_GiveBackBuffer(pCtx, &extra));
	AL_StreamMngr_Deinit(pCtx);
}

TEST(StreamMngr, BuffersGivenBackLastFirstComeOutInTheirOrder)
{
	TStreamMngr *pCtx;
	ASSERT_EQ(AL_StreamMngr_Init(&pCtx), 1);
	for (uint32_t a : {0x100u, 0x200u, 0x300u}) {
		TStreamBufEntry entry = stream(a);
		AL_StreamMngr_AddBuffer(pCtx, &entry);
	}
	TStreamBufEntry first, second, out;
	ASSERT_TRUE(AL_StreamMngr_GetBuffer(pCtx, &first));
	ASSERT_TRUE(AL_StreamMngr_GetBuffer(pCtx, &second));
	// Giving back puts a buffer at the front. With 0x300 left, returning 0x200 and then 0x100
	// restores 0x100, 0x200, 0x300; returning them the other way round would swap the first two.
	EXPECT_TRUE(AL_StreamMngr_GiveBackBuffer(pCtx, &second));
	EXPECT_TRUE(AL_StreamMngr_GiveBackBuffer(pCtx, &first));
	for (uint32_t a : {0x100u, 0x200u, 0x300u}) {
		ASSERT_TRUE(AL_StreamMngr_GetBuffer(pCtx, &out));
		EXPECT_EQ(out.uPhysAddr, a);
	}
	EXPECT_FALSE(AL_StreamMngr_GetBuffer(pCtx, &out));
	AL_StreamMngr_Deinit(pCtx);
}

// Four threads put buffers while one takes them: every buffer comes out once.
TEST(StreamMngrThreads, FourProducersOneConsumer)
{
	TStreamMngr *pCtx;
	ASSERT_EQ(AL_StreamMngr_Init(&pCtx), 1);
	constexpr uint32_t kPerThread = 2000;
	std::vector<std::thread> producers;
	for (uint32_t t = 0; t < 4; t++)
		producers.emplace_back([pCtx, t] {
			// The counter moves on only after a successful add, so a full manager makes the thread
			// retry the same buffer and none is lost.
			for (uint32_t i = 0; i < kPerThread;) {
				// Each thread has its own range: thread 0 uses 1 to 2000 and thread 3 uses 6001 to
				// 8000. Starting at 1 matters because address 0 is refused, and the loop would
				// retry it forever.
				TStreamBufEntry entry = stream(1 + t * kPerThread + i);
				if (AL_StreamMngr_AddBuffer(pCtx, &entry))
					i++;
				else
					std::this_thread::yield();
			}
		});
	// Indexed by address, with index 0 unused. The main thread alone touches it, so it needs no
	// lock.
	std::vector<int> seen(4 * kPerThread + 1, 0);
	for (uint32_t n = 0; n < 4 * kPerThread;) {
		TStreamBufEntry entry;
		if (!AL_StreamMngr_GetBuffer(pCtx, &entry)) {
			std::this_thread::yield();
			continue;
		}
		seen[entry.uPhysAddr]++;
		n++;
	}
	// The threads use the manager, so they must be joined before it is deinitialised.
	for (std::thread &t : producers)
		t.join();
	for (size_t a = 1; a < seen.size(); a++)
		ASSERT_EQ(seen[a], 1) << a;
	AL_StreamMngr_Deinit(pCtx);
}

// Describes a 1920x1080 4:2:0 8-bit channel. The codec goes into the top byte of the profile;
// codec and core count are parameters because they decide whether the compressed areas exist.
TEncChanParam interm_channel(uint32_t uCodec, uint8_t uNumCore)
{
	TEncChanParam param{};
	param.uEncWidth = 1920;
	param.uEncHeight = 1080;
	param.ePicFormat = (AL_CHROMA_4_2_0 << 8) | (8 << 4) | 8;
	param.eProfile = uCodec << 24;
	param.uMaxCuSize = uCodec == AL_CODEC_AVC ? 4 : 5;
	param.uNumCore = uNumCore;
	param.uNumSlices = 3;
	return param;
}

TEST(IntermMngr, AreasFollowEachOtherOn32ByteBoundaries)
{
	for (auto [uCodec, uNumCore] :
	     {std::pair{AL_CODEC_AVC, uint8_t(2)}, std::pair{AL_CODEC_HEVC, uint8_t(1)},
	      std::pair{AL_CODEC_AVC, uint8_t(1)}}) {
		TEncChanParam param = interm_channel(uCodec, uNumCore);
		TIntermMngr ctx;
		AL_IntermMngr_Init(&ctx, &param);
		// The memory is exactly the size the manager asks for.
		std::vector<uint8_t> memory(AL_IntermMngr_GetBufferSize(&ctx));
		ASSERT_TRUE(AL_IntermMngr_AddBuffer(&ctx, 0x4000, memory.data()));
		TIntermBuffer *pBuf = AL_IntermMngr_GetBuffer(&ctx);
		uint8_t *pVirt;
		uint32_t uLast = 0;
		// The getters are listed in layout order, so each address may not be lower than the one
		// before. Equal addresses are allowed because an area can have size zero.
		for (auto get : {AL_IntermMngr_GetEP1Location, AL_IntermMngr_GetSliceTableLocation,
		                 AL_IntermMngr_GetEP2Location, AL_IntermMngr_GetCompMapLocation,
		                 AL_IntermMngr_GetCompDataLocation}) {
			uint32_t uAddr = get(&ctx, pBuf, &pVirt);
			EXPECT_EQ(uAddr % 32, 0u);
			EXPECT_GE(uAddr, uLast);
			// Physical and virtual addresses must advance by the same offset from the start of the
			// buffer, or hardware and CPU would look at different areas.
			EXPECT_EQ(pVirt - memory.data(), uAddr - 0x4000);
			uLast = uAddr;
		}
		EXPECT_EQ(AL_IntermMngr_GetEP1VirtAddr(&ctx, pBuf), memory.data());
		// The compression map and data areas take up space just for AVC with two or more cores;
		// the first of the three cases is the one that has them.
		bool bSplit = uCodec == AL_CODEC_AVC && uNumCore >= 2;
		EXPECT_EQ(ctx.uCompMapSize > 0, bSplit);
		EXPECT_EQ(ctx.uCompDataSize > 0, bSplit);
		AL_IntermMngr_ReleaseBuffer(&ctx, pBuf);
		AL_IntermMngr_Deinit(&ctx);
	}
}

TEST(IntermMngr, BufferReleasedBackIsTakenNext)
{
	TEncChanParam param = interm_channel(AL_CODEC_HEVC, 1);
	TIntermMngr ctx;
	AL_IntermMngr_Init(&ctx, &param);
	// The cast makes the product 64 bits wide on 64-bit platforms, so it cannot wrap in 32 bits.
	std::vector<uint8_t> memory(size_t(AL_IntermMngr_GetBufferSize(&ctx)) *
	                            AL_INTERM_MNGR_SIZE);
	for (uint32_t i = 0; i < AL_INTERM_MNGR_SIZE; i++)
		EXPECT_TRUE(AL_IntermMngr_AddBuffer(&ctx, 0x4000 + i * 0x100,
		                                    memory.data() +
		                                            i * AL_IntermMngr_GetBufferSize(&ctx)));
	EXPECT_FALSE(AL_IntermMngr_AddBuffer(&ctx, 0x8000, memory.data()));
	TIntermBuffer *a = AL_IntermMngr_GetBuffer(&ctx);
	TIntermBuffer *b = AL_IntermMngr_GetBuffer(&ctx);
	// A plain release goes behind the free buffers and ReleaseBufferBack goes in front of them.
	// The order is now b, then the AL_INTERM_MNGR_SIZE - 2 untouched buffers, then a, which is
	// what the following calls check.
	AL_IntermMngr_ReleaseBuffer(&ctx, a);
	AL_IntermMngr_ReleaseBufferBack(&ctx, b);
	EXPECT_EQ(AL_IntermMngr_GetBuffer(&ctx), b);
	for (int i = 0; i < AL_INTERM_MNGR_SIZE - 2; i++)
		AL_IntermMngr_GetBuffer(&ctx);
	EXPECT_EQ(AL_IntermMngr_GetBuffer(&ctx), a);
	EXPECT_EQ(AL_IntermMngr_GetBuffer(&ctx), nullptr);
	AL_IntermMngr_Deinit(&ctx);
}

using IntermMngrDeathTest = ::testing::Test;

TEST(IntermMngrDeathTest, MisalignedAreaOrReleaseBeyondCapacityFails)
{
	// 0x4010 is 16 past a multiple of 32, so even offset 0 gives a misaligned area.
	TIntermBuffer buf{0x4010, nullptr};
	EXPECT_DEATH(GetSubBufLocation(&buf, 0, nullptr), "\\(pAddr % 32\\) == 0");
	// No buffer was added to this manager, so even one release would hold more buffers than it
	// owns.
	EXPECT_DEATH(
	        {
		        TEncChanParam param = interm_channel(AL_CODEC_HEVC, 1);
		        TIntermMngr ctx;
		        AL_IntermMngr_Init(&ctx, &param);
		        AL_IntermMngr_ReleaseBuffer(&ctx, &buf);
	        },
	        "pCtx->iSize < pCtx->iCapacity");
}

} // namespace
} // namespace alcodec::test

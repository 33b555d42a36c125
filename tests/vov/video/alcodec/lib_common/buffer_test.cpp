/*
 * Exercises buffers from creation to destruction: chunks, attached metadata records, reference
 * counts and the allocators beneath. CountingAllocator notes which slot each chunk was taken from
 * and returned to, so most chunk tests end by asking that nothing is live and nothing was freed
 * through the wrong slot. Buffers on the default and wrapper allocators leave leaks to the
 * sanitizer. Destroying a buffer takes its chunks and attached records with it but needs a
 * reference count of 0.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common/allocator_wrapper.h"
#include "src/vov/video/alcodec/lib_common/buf_common.h"
#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common/picture_meta.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"
#include "tests/vov/video/alcodec/support/counting_allocator.h"

namespace {

using namespace alcodec_test;

// Which slots a buffer's chunks go through, on allocators with and without the optional slots.
TEST(BufferChunks, EachChunkGoesBackThroughTheSlotItCameFrom)
{
	// The optional slots an allocator offers, and how many calls each slot should see for one
	// ordinary and one empty chunk.
	struct Row {
		const char *allocator;
		OptionalSlots slots;
		int alloc, alloc_named, alloc_empty, free, free_empty;
	} rows[] = {
	        {"every slot", {}, 0, 1, 1, 1, 1},
	        {"no AllocNamed", {.alloc_named = false}, 1, 0, 1, 1, 1},
	        {"no FreeEmpty", {.free_empty = false}, 0, 1, 1, 2, 0},
	};
	for (const Row &row : rows) {
		CountingAllocator counting(row.slots);
		// The first chunk has memory, so it goes through AllocNamed, or through Alloc when that
		// slot is missing. The second is empty and uses AllocEmpty. Without FreeEmpty both chunks
		// return through Free, hence 2 and 0 in the last row.
		TBuffer *buf = AL_Buffer_Create_And_AllocateNamed(counting.allocator(), 256, 0,
		                                                  nullptr, nullptr, "stream");
		ASSERT_NE(buf, nullptr) << row.allocator;
		ASSERT_EQ(AL_Buffer_AllocateChunkNamed(buf, 4096, 1, nullptr, "PixMapBuf"), 1);
		// The fallback to Alloc has no way to pass a name on, so the name is checked only when
		// AllocNamed exists. AllocEmpty does carry one, so the second chunk's name is checked in
		// each row.
		if (row.slots.alloc_named) {
			EXPECT_EQ(counting.chunk(buf->hChunks[0])->name, "stream");
		}
		EXPECT_EQ(counting.chunk(buf->hChunks[1])->name, "PixMapBuf");
		EXPECT_EQ(AL_Buffer_GetSizeChunk(buf, 1), 4096u);
		AL_Buffer_Destroy(buf);

		EXPECT_EQ(counting.calls(kAlloc), row.alloc) << row.allocator;
		EXPECT_EQ(counting.calls(kAllocNamed), row.alloc_named) << row.allocator;
		EXPECT_EQ(counting.calls(kAllocEmpty), row.alloc_empty) << row.allocator;
		EXPECT_EQ(counting.calls(kFree), row.free) << row.allocator;
		EXPECT_EQ(counting.calls(kFreeEmpty), row.free_empty) << row.allocator;
		EXPECT_EQ(counting.wrong_frees(), 0) << row.allocator;
		EXPECT_EQ(counting.live(), 0u) << row.allocator;
	}
}

TEST(BufferChunks, AnEmptyChunkNeedsAllocEmpty)
{
	CountingAllocator counting({.alloc_empty = false});
	// Unlike a missing AllocNamed, a missing AllocEmpty has no fallback: a chunk with real memory
	// in its place would not be what the caller asked for. Creation gives null, and adding gives
	// -1 with the chunk count unchanged.
	EXPECT_EQ(AL_Buffer_Create_And_AllocateNamed(counting.allocator(), 4096, 1, nullptr,
	                                             nullptr, "PixMapBuf"),
	          nullptr);
	TBuffer *buf = AL_Buffer_Create(counting.allocator(), nullptr);
	EXPECT_EQ(AL_Buffer_AllocateChunkNamed(buf, 4096, 1, nullptr, "PixMapBuf"), -1);
	EXPECT_EQ(buf->iChunkCnt, 0);
	AL_Buffer_Destroy(buf);
	EXPECT_EQ(counting.live(), 0u);

	// Both built-in allocators leave pfnAllocEmpty null, so they must refuse in the same way and
	// not call through the null slot.
	for (TAllocator *heap : {AL_GetDefaultAllocator(), AL_GetWrapperAllocator()}) {
		EXPECT_EQ(AL_Buffer_Create_And_Allocate(heap, 64, 1, nullptr, nullptr), nullptr);
		TBuffer *heap_buf = AL_Buffer_Create(heap, nullptr);
		EXPECT_EQ(AL_Buffer_AllocateChunkNamed(heap_buf, 64, 1, nullptr, "x"), -1);
		AL_Buffer_Destroy(heap_buf);
	}
}

TEST(BufferChunks, AFourthChunkAndAMissingHandleAreRefused)
{
	CountingAllocator counting;
	TBuffer *buf = AL_Buffer_Create(counting.allocator(), nullptr);
	// A successful call returns the new chunk's index, 0 to 2, and stores the user pointer beside
	// it.
	for (int8_t i = 0; i < 3; i++)
		EXPECT_EQ(AL_Buffer_AllocateChunkNamed(buf, 16, 0, &counting, "c"), i);
	EXPECT_EQ(AL_Buffer_AllocateChunkNamed(buf, 16, 0, nullptr, "c"), -1);
	// The handle offered here already belongs to chunk 0. A refused AddChunk must not free it, or
	// the destruction below would free it a second time.
	EXPECT_EQ(AL_Buffer_AddChunk(buf, buf->hChunks[0], 16, 0, nullptr), -1);
	EXPECT_EQ(buf->iChunkCnt, 3);
	EXPECT_EQ(buf->pChunkUser[2], &counting);
	AL_Buffer_Destroy(buf);

	buf = AL_Buffer_Create(counting.allocator(), nullptr);
	// A null handle is refused when it claims 16 bytes but accepted with size 0, where it takes
	// index 0 like any other chunk.
	EXPECT_EQ(AL_Buffer_AddChunk(buf, nullptr, 16, 0, nullptr), -1);
	EXPECT_EQ(AL_Buffer_AddChunk(buf, nullptr, 0, 0, nullptr), 0);
	AL_Buffer_Destroy(buf);
	EXPECT_EQ(AL_Buffer_CreateWithChunk(counting.allocator(), nullptr, 16, 0, nullptr, nullptr),
	          nullptr);

	// With the allocator itself refusing, creation has to undo its own work and return null.
	counting.refuse_allocations(true);
	EXPECT_EQ(AL_Buffer_Create_And_Allocate(counting.allocator(), 16, 0, nullptr, nullptr),
	          nullptr);
	EXPECT_EQ(counting.live(), 0u);
	EXPECT_EQ(counting.wrong_frees(), 0);
}

// Addresses come from the allocator; MemSet fills what has memory and passes over a record
// without any.
TEST(BufferChunks, AddressesAndFills)
{
	CountingAllocator counting;
	TBuffer *buf = AL_Buffer_Create_And_Allocate(counting.allocator(), 32, 0, nullptr, nullptr);
	ASSERT_EQ(AL_Buffer_AllocateChunkNamed(buf, 4096, 1, nullptr, "PixMapBuf"), 1);
	const auto *chunk = counting.chunk(buf->hChunks[0]);
	EXPECT_EQ(AL_Buffer_GetData(buf), chunk->memory.data());
	EXPECT_EQ(AL_Buffer_GetPhysicalAddress(buf), chunk->physical);
	EXPECT_EQ(AL_Buffer_GetSize(buf), 32u);
	// The empty chunk has a recorded size of 4096 but a null address, so code that writes to
	// chunks must test the address and not the size.
	EXPECT_EQ(AL_Buffer_GetDataChunk(buf, 1), nullptr);

	AL_Buffer_MemSet(buf, 0x5A);
	for (uint8_t byte : chunk->memory)
		EXPECT_EQ(byte, 0x5A);
	AL_Buffer_Destroy(buf);
}

TEST(BufferChunks, WrappedMemoryStaysTheCallers)
{
	// The array is on the stack, so an attempt by the buffer to free it would be an error. It has
	// to outlive the buffer.
	uint8_t data[64] = {};
	TBuffer *buf = AL_Buffer_WrapData(data, sizeof(data), 0, nullptr, nullptr);
	ASSERT_NE(buf, nullptr);
	EXPECT_EQ(buf->pAllocator, AL_GetWrapperAllocator());
	EXPECT_EQ(AL_Buffer_GetData(buf), data);
	AL_Buffer_MemSet(buf, 7);
	EXPECT_EQ(data[63], 7);
	// Destroying the buffer releases the wrapper's handle but leaves the bytes alone, so the fill
	// is still there afterwards.
	AL_Buffer_Destroy(buf);
	EXPECT_EQ(data[0], 7);
}

// Filled in by the release callback, which is a plain function pointer and can reach test state
// only through its user argument.
struct Release {
	void *user = nullptr;
	void *data = nullptr;
	int calls = 0;
};

TEST(WrapperAllocator, FreeRunsTheOwnersCallback)
{
	TAllocator *wrapper = AL_GetWrapperAllocator();
	int data = 0;
	Release release;
	// The handle ties the data pointer to a callback and its user argument. Freeing the handle
	// runs the callback once with both; the data itself is the owner's to dispose of.
	AL_HANDLE handle = AL_WrapperAllocator_WrapData(
	        &data,
	        [](void *user, void *pData) {
		        auto *r = static_cast<Release *>(user);
		        r->user = user;
		        r->data = pData;
		        r->calls++;
	        },
	        &release);
	EXPECT_EQ(wrapper->vtable->pfnGetVirtualAddr(wrapper, handle),
	          reinterpret_cast<AL_VADDR>(&data));
	EXPECT_TRUE(wrapper->vtable->pfnFree(wrapper, handle));
	EXPECT_EQ(release.calls, 1);
	EXPECT_EQ(release.user, &release);
	EXPECT_EQ(release.data, &data);

	// Its own allocations free their block (LeakSanitizer checks).
	AL_HANDLE own = wrapper->vtable->pfnAlloc(wrapper, 128);
	ASSERT_NE(own, nullptr);
	// Writes the whole block, so an allocation shorter than the 128 bytes requested would show up
	// under the address sanitizer.
	std::memset(wrapper->vtable->pfnGetVirtualAddr(wrapper, own), 1, 128);
	EXPECT_TRUE(wrapper->vtable->pfnFree(wrapper, own));
	// A null handle is harmless in both calls: Free reports success and the address is null.
	EXPECT_TRUE(wrapper->vtable->pfnFree(wrapper, nullptr));
	EXPECT_EQ(wrapper->vtable->pfnGetVirtualAddr(wrapper, nullptr), nullptr);

	// These slots are optional and null here, so a caller must test them before calling through
	// the table.
	for (TAllocator *heap : {AL_GetDefaultAllocator(), wrapper}) {
		const AL_AllocatorVtable *table = heap->vtable;
		EXPECT_EQ(table->pfnDestroy, nullptr);
		EXPECT_EQ(table->pfnAllocNamed, nullptr);
		EXPECT_EQ(table->pfnAllocEmpty, nullptr);
		EXPECT_EQ(table->pfnFreeEmpty, nullptr);
		EXPECT_EQ(table->pfnSetExtraMemory, nullptr);
	}
}

// A buffer with every kind of record and three chunks, some records removed and cloned, ends
// without a leak (LeakSanitizer) and with every chunk back.
TEST(BufferLifecycle, DestroyLeavesNothing)
{
	CountingAllocator counting;
	TBuffer *buf = AL_Buffer_Create_And_AllocateNamed(counting.allocator(), 64, 0, nullptr,
	                                                  nullptr, "stream");
	AL_Buffer_AllocateChunkNamed(buf, 64, 1, nullptr, "empty");
	AL_Buffer_AllocateChunkNamed(buf, 64, 0, nullptr, "third");
	TStreamMetaData *stream = AL_StreamMetaData_Create(404);
	AL_StreamMetaData_AddSection(stream, 0, 10, AL_SECTION_CONFIG_FLAG, 33, -1);
	TPictureMetaData *picture = AL_PictureMetaData_Create();
	TPictureMetaData *removed = AL_PictureMetaData_Create();
	// The record to be removed is added between the other two, so its removal happens in the
	// middle and must keep both neighbours attached.
	for (TMetaData *meta : {&stream->tMeta, &removed->tMeta, &picture->tMeta})
		ASSERT_TRUE(AL_Buffer_AddMetaData(buf, meta));
	EXPECT_TRUE(AL_Buffer_RemoveMetaData(buf, &removed->tMeta));
	// A second removal finds nothing and reports false. The count stays at 2.
	EXPECT_FALSE(AL_Buffer_RemoveMetaData(buf, &removed->tMeta));
	EXPECT_EQ(buf->iMetaCount, 2);
	// A clone belongs to the caller until it is added; after that the buffer destroys it. A buffer
	// may hold two records of the same kind, here two stream records.
	TMetaData *copy = stream->tMeta.MetaClone(&stream->tMeta);
	ASSERT_NE(copy, nullptr);
	ASSERT_TRUE(AL_Buffer_AddMetaData(buf, copy));
	// Once removed, the record is no longer the buffer's, so leaving this out would leak it.
	removed->tMeta.MetaDestroy(&removed->tMeta);

	AL_Buffer_SetBufPool(buf, &counting);
	EXPECT_EQ(AL_Buffer_GetBufPool(buf), &counting);
	// Takes the count to 1 and back to 0. Reaching 0 runs the release callback, null here, and
	// does not destroy the buffer, which is why the explicit destruction follows.
	AL_Buffer_Ref(buf);
	AL_Buffer_Unref(buf);
	AL_Buffer_Destroy(buf);
	EXPECT_EQ(counting.live(), 0u);
	EXPECT_EQ(counting.wrong_frees(), 0);
}

TEST(BufferMetaData, ClonesAreIndependent)
{
	TStreamMetaData *stream = AL_StreamMetaData_Create(4);
	stream->uTemporalID = 2;
	AL_StreamMetaData_AddSection(stream, 8, 10, 0, 1, 2);
	// The cast works because tMeta is the first member, so a pointer to it is also a pointer to
	// the whole record.
	auto *copy = reinterpret_cast<TStreamMetaData *>(stream->tMeta.MetaClone(&stream->tMeta));
	// Changing the original after cloning shows whether the section array was copied: with a
	// shared array the clone would report offset 99 instead of 8.
	AL_StreamMetaData_ChangeSection(stream, 0, 99, 99, 5, 5);
	EXPECT_EQ(copy->tMeta.eType, uint32_t(AL_META_TYPE_STREAM));
	EXPECT_EQ(copy->uMaxNumSection, 4);
	EXPECT_EQ(copy->uTemporalID, 2);
	ASSERT_EQ(copy->uNumSection, 1);
	EXPECT_EQ(copy->pSections[0].uOffset, 8u);
	EXPECT_EQ(copy->pSections[0].iSliceType, 2);
	copy->tMeta.MetaDestroy(&copy->tMeta);
	stream->tMeta.MetaDestroy(&stream->tMeta);

	TPictureMetaData *picture = AL_PictureMetaData_Create();
	// A new picture record starts with type 9, so setting 1 before cloning proves the value was
	// copied and not just set again to its initial one.
	EXPECT_EQ(picture->ePictureType, 9);
	picture->ePictureType = 1;
	auto *picture_copy =
	        reinterpret_cast<TPictureMetaData *>(picture->tMeta.MetaClone(&picture->tMeta));
	EXPECT_EQ(picture_copy->tMeta.eType, uint32_t(AL_META_TYPE_PICTURE));
	EXPECT_EQ(picture_copy->ePictureType, 1);
	picture_copy->tMeta.MetaDestroy(&picture_copy->tMeta);
	picture->tMeta.MetaDestroy(&picture->tMeta);
}

TEST(StreamMetaData, SectionsAreKeptAsWritten)
{
	// The sections go in out of offset order on purpose. Section 1 ends at 150 while the later
	// section 2 ends at 50, so the unused part must come from the highest end and not from the
	// last entry.
	TStreamMetaData *meta = AL_StreamMetaData_Create(8);
	EXPECT_EQ(AL_StreamMetaData_GetUnusedStreamPart(meta), 0u);
	EXPECT_EQ(AL_StreamMetaData_GetLastSectionOfFlag(meta, ~0u), -1);
	AL_StreamMetaData_AddSection(meta, 0, 20, AL_SECTION_CONFIG_FLAG, 33, -1);
	AL_StreamMetaData_AddSection(meta, 100, 50, 0, 1, 1);
	AL_StreamMetaData_AddSection(meta, 20, 30, AL_SECTION_CONFIG_FLAG, 34, -1);
	// The last parameter set is at index 2, so the SEI goes to 3. It covers 150 to 158, which
	// moves the start of the unused part to 158.
	EXPECT_EQ(AL_StreamMetaData_AddSeiSection(meta, 0, 150, 8, 39), 3);
	EXPECT_EQ(meta->pSections[3].uFlags, 0u);
	EXPECT_EQ(meta->pSections[3].iSliceType, -1);
	EXPECT_EQ(AL_StreamMetaData_GetUnusedStreamPart(meta), 158u);
	EXPECT_EQ(AL_StreamMetaData_GetLastSectionOfFlag(meta, AL_SECTION_CONFIG_FLAG), 2);

	AL_StreamMetaData_SetSectionFlags(meta, 1, AL_SECTION_SYNC_FLAG);
	// Changing a section replaces its range and types but keeps its flags, so the sync flag set
	// just before must survive.
	AL_StreamMetaData_ChangeSection(meta, 1, 200, 60, 19, 2);
	const TStreamSection &changed = meta->pSections[1];
	EXPECT_EQ(changed.uOffset, 200u);
	EXPECT_EQ(changed.uLength, 60u);
	EXPECT_EQ(changed.uFlags, AL_SECTION_SYNC_FLAG);
	EXPECT_EQ(changed.iNalType, 19);
	EXPECT_EQ(changed.iSliceType, 2);
	EXPECT_EQ(AL_StreamMetaData_GetLastSectionOfFlag(meta, AL_SECTION_SYNC_FLAG), 1);

	// A range ending past 4 GiB stops there instead of wrapping to a small offset.
	AL_StreamMetaData_AddSection(meta, 0xFFFFFF00u, 0x200, 0, 1, 1);
	// 0xFFFFFF00 + 0x200 is 0x100000100, which would be 0x100 in 32 bits and make used space look
	// free.
	EXPECT_EQ(AL_StreamMetaData_GetUnusedStreamPart(meta), 0xFFFFFFFFu);

	AL_StreamMetaData_ClearAllSections(meta);
	EXPECT_EQ(meta->uNumSection, 0);
	meta->tMeta.MetaDestroy(&meta->tMeta);
}

TEST(BufCommon, LinesInAPitchAndClearing)
{
	EXPECT_EQ(AL_GetNumLinesInPitch(AL_FB_RASTER), 1);
	EXPECT_EQ(AL_GetNumLinesInPitch(AL_FB_TILE_32x4), 4);
	EXPECT_EQ(AL_GetNumLinesInPitch(AL_FB_TILE_64x4), 4);

	uint8_t bytes[16];
	std::memset(bytes, 0xAB, sizeof(bytes));
	// Clearing is off until AL_SetClearBuffers is called, so this first call must leave the bytes
	// as they are. The check has to come before the switch is turned on.
	AL_CleanupMemory(bytes, sizeof(bytes));
	EXPECT_EQ(bytes[15], 0xAB);
	AL_SetClearBuffers();
	AL_CleanupMemory(bytes, sizeof(bytes));
	for (uint8_t byte : bytes)
		EXPECT_EQ(byte, 0);
}

// Eight holders take and drop references at once: the callback runs exactly at the drops to 0,
// which are as many as the takes that raised the count from 0.
TEST(BufferRefs, EightThreadsReleaseOncePerDrop)
{
	// The callback is a plain function pointer and can't capture a local, so the counter is
	// static. It then outlives the test body and needs the reset below when the test is repeated.
	static std::atomic<int> released{0};
	released = 0;
	TBuffer *buf = AL_Buffer_Create(AL_GetDefaultAllocator(), [](TBuffer *) { released++; });
	constexpr int kThreads = 8;
	constexpr int kRounds = 100000;
	std::atomic<int> raised_from_zero{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		threads.emplace_back([&] {
			int raised = 0;
			for (int i = 0; i < kRounds; i++) {
				// Ref returns the new count, so 1 means this thread raised it from 0. Counting in
				// a local keeps the shared counter out of the loop, where it would slow the
				// threads and make them collide less.
				if (AL_Buffer_Ref(buf) == 1)
					raised++;
				AL_Buffer_Unref(buf);
			}
			raised_from_zero += raised;
		});
	}
	for (std::thread &thread : threads)
		thread.join();
	// The count starts and ends at 0, so each rise from 0 is matched by exactly one drop back to
	// it. How often that happens depends on scheduling, from 1 up to 800000, so the two counters
	// are compared with each other and not with a fixed number.
	EXPECT_EQ(released.load(), raised_from_zero.load());
	EXPECT_GE(released.load(), 1);
	EXPECT_EQ(buf->iRefCount, 0);
	AL_Buffer_Destroy(buf);
}

TEST(BufferDeathTest, ProgrammingErrorsStopWithTheirText)
{
	// Earlier tests in this program start threads. This style runs each death statement in a
	// freshly executed child instead of a bare fork, which copies only the calling thread.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	TBuffer *buf = AL_Buffer_Create(AL_GetDefaultAllocator(), nullptr);
	// The failing Unref happens in the child process, so the count here is still 0 and the buffer
	// can be used on.
	EXPECT_DEATH(AL_Buffer_Unref(buf), "Assertion `iRefCount >= 0' failed");
	AL_Buffer_Ref(buf);
	EXPECT_DEATH(AL_Buffer_Destroy(buf), "Assertion `pBuf->iRefCount == 0' failed");
	// The parent's reference is real and must be dropped before the destruction that is meant to
	// succeed.
	AL_Buffer_Unref(buf);
	AL_Buffer_Destroy(buf);

	TStreamMetaData *meta = AL_StreamMetaData_Create(2);
	// One section is present out of a capacity of 2, so index 1 lies within the array but is still
	// invalid: the limit is the number of sections, not the capacity.
	AL_StreamMetaData_AddSection(meta, 0, 1, 0, 1, 1);
	const char *section_text =
	        "Assertion `pMetaData && uSectionID < pMetaData->uNumSection' failed";
	EXPECT_DEATH(AL_StreamMetaData_ChangeSection(meta, 1, 0, 0, 0, 0), section_text);
	EXPECT_DEATH(AL_StreamMetaData_SetSectionFlags(meta, 1, 0), section_text);
	// A null record stops on the same assertion, because its first half fails before the count is
	// read.
	EXPECT_DEATH(AL_StreamMetaData_SetSectionFlags(nullptr, 0, 0), section_text);
	EXPECT_DEATH(AL_StreamMetaData_ClearAllSections(nullptr), "Assertion `pMetaData' failed");
	meta->tMeta.MetaDestroy(&meta->tMeta);

	// Storage mode 1 is none of the three modes accepted above, so both functions end in their
	// assertion instead of returning a pitch.
	EXPECT_DEATH(AL_GetNumLinesInPitch(AL_EFbStorageMode(1)), "Assertion `0' failed");
	EXPECT_DEATH(ComputeRndPitch(100, 8, AL_EFbStorageMode(1), 32), "Assertion `0' failed");
	// 0 and -16 fail the sign test, although both are multiples of 16. 8 and 24 are positive but
	// leave a remainder of 8.
	for (int alignment : {0, -16, 8, 24}) {
		EXPECT_DEATH(ComputeRndPitch(100, 8, AL_FB_RASTER, alignment),
		             "Assertion `iBurstAlignment > 0 && \\(iBurstAlignment % 16\\) == 0' "
		             "failed");
	}
	TAllocator *wrapper = AL_GetWrapperAllocator();
	// The wrapper has no physical address to give and stops, whereas the default allocator answers
	// with a fixed value.
	EXPECT_DEATH(wrapper->vtable->pfnGetPhysicalAddr(wrapper, nullptr), "Assertion `0' failed");
}

} // namespace

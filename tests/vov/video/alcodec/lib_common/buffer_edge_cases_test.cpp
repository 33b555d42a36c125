// The edge cases of the buffer family, one row each: the call and the value it must give.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common/buf_common.h"
#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common/int_fifo.h"
#include "src/vov/video/alcodec/lib_common/picture_meta.h"
#include "src/vov/video/alcodec/lib_common/stream_meta.h"

namespace {

// AL_Buffer_Destroy asserts a reference count of 0, so a BufferPtr may go out of scope only after
// each reference taken on its buffer has been dropped.
struct BufferDeleter {
	void operator()(TBuffer *pBuf) const { AL_Buffer_Destroy(pBuf); }
};
using BufferPtr = std::unique_ptr<TBuffer, BufferDeleter>;

// A record that was never added to a buffer has no other owner, so it is destroyed through its own
// MetaDestroy. A null pointer, as from a creation with capacity 0, never reaches the deleter.
struct StreamDeleter {
	void operator()(TStreamMetaData *pMeta) const { pMeta->tMeta.MetaDestroy(&pMeta->tMeta); }
};
using StreamPtr = std::unique_ptr<TStreamMetaData, StreamDeleter>;

BufferPtr chunkless_buffer()
{
	return BufferPtr(AL_Buffer_Create(AL_GetDefaultAllocator(), nullptr));
}

// The single 64-byte chunk sits at index 0. The rows then ask for -1, before the first slot, and
// 3, one past the last of a buffer's three slots.
BufferPtr one_chunk_buffer()
{
	return BufferPtr(
	        AL_Buffer_Create_And_Allocate(AL_GetDefaultAllocator(), 64, 0, nullptr, nullptr));
}

// The release callback receives nothing but the buffer, so the count has to live in a global. It
// is shared by the rows and must be set to 0 before each measured Unref.
int g_released = 0;
void count_release(TBuffer *)
{
	g_released++;
}

// Unref from START references: how often the release callback ran.
int64_t releases_after_unref_from(int32_t start, PFN_RefCount_CallBack callback)
{
	BufferPtr buf(AL_Buffer_Create(AL_GetDefaultAllocator(), callback));
	for (int32_t i = 0; i < start; i++)
		AL_Buffer_Ref(buf.get());
	g_released = 0;
	AL_Buffer_Unref(buf.get());
	// The result is saved before the remaining references are dropped, because that drain can run
	// the callback too. From 2, the measured Unref leaves 1 and counts 0 releases; the drain then
	// reaches 0 and raises g_released, which no longer matters.
	int64_t released = g_released;
	// Brings the count to 0, without which the destruction of buf would stop on its assertion.
	while (buf->iRefCount > 0)
		AL_Buffer_Unref(buf.get());
	return released;
}

// Which of two records of one kind is found: 1 for the first added, 2 for the second.
int64_t found_of_two(bool remove_first)
{
	BufferPtr buf = chunkless_buffer();
	TPictureMetaData *first = AL_PictureMetaData_Create();
	TPictureMetaData *second = AL_PictureMetaData_Create();
	AL_Buffer_AddMetaData(buf.get(), &first->tMeta);
	AL_Buffer_AddMetaData(buf.get(), &second->tMeta);
	if (remove_first) {
		// Removal only detaches the record and gives it back to the caller, who must destroy it.
		// Records still attached go away with the buffer.
		AL_Buffer_RemoveMetaData(buf.get(), &first->tMeta);
		first->tMeta.MetaDestroy(&first->tMeta);
	}
	TMetaData *found = AL_Buffer_GetMetaData(buf.get(), AL_META_TYPE_PICTURE);
	return found == &second->tMeta ? 2 : found == &first->tMeta ? 1 : 0;
}

// Lays out one section of 10 bytes per flag, back to back from offset 0. A flag of 0 stands for a
// slice and gets slice type 1; the others get -1. Flags beyond the capacity would be refused, so
// keep the list within it.
StreamPtr sections(std::initializer_list<uint32_t> flags, uint16_t capacity)
{
	StreamPtr meta(AL_StreamMetaData_Create(capacity));
	uint32_t offset = 0;
	for (uint32_t flag : flags) {
		AL_StreamMetaData_AddSection(meta.get(), offset, 10, flag, 1, flag ? -1 : 1);
		offset += 10;
	}
	return meta;
}

// Where an SEI inserted after the parameter sets lands, times 10, plus where the slice then is.
int64_t sei_and_slice_positions(std::initializer_list<uint32_t> flags)
{
	StreamPtr meta = sections(flags, 8);
	int sei = AL_StreamMetaData_AddSeiSection(meta.get(), 1, 100, 5, 6);
	// The inserted SEI carries a flag of its own here, so a flag of 0 still picks out the slice.
	// With two parameter sets the SEI takes index 2 and pushes the slice to 3, giving 2 * 10 + 3 =
	// 23; with none it is 0 * 10 + 1 = 1.
	int slice = -1;
	for (int i = 0; i < meta->uNumSection; i++) {
		if (meta->pSections[i].uFlags == 0)
			slice = i;
	}
	return sei * 10 + slice;
}

int64_t fifo_after_filling(int32_t capacity, int queued)
{
	TIntFifo fifo;
	IntFifo_Init(&fifo, capacity);
	for (int i = 0; i < queued; i++)
		IntFifo_Queue(&fifo, i + 1, AL_NO_WAIT);
	// The result of this last Queue is the one under test: 1 when a place was left, 0 when the
	// FIFO was full. AL_NO_WAIT matters, since no other thread would ever free a place.
	int64_t result = IntFifo_Queue(&fifo, 99, AL_NO_WAIT);
	IntFifo_Deinit(&fifo);
	return result;
}

int64_t dequeue_from_empty()
{
	TIntFifo fifo;
	IntFifo_Init(&fifo, 18);
	// Without a wait, an empty FIFO answers 0 at once. Waiting would hang the test, as nothing is
	// ever queued.
	int64_t word = IntFifo_Dequeue(&fifo, AL_NO_WAIT);
	IntFifo_Deinit(&fifo);
	return word;
}

// Written as a 64-bit value because the uint32_t flag is widened to int64_t before the comparison
// and stays positive, 2147483648.
constexpr int64_t kSei = 0x80000000LL;
constexpr uint32_t kConfig = AL_SECTION_CONFIG_FLAG;

// Each row builds its own objects inside its lambda, so rows can be added, dropped or reordered
// freely. A failing row does not stop the ones after it.
TEST(BufferEdgeCases, Table)
{
	// clang-format off
	struct Row {
		const char *what;
		std::function<int64_t()> value;
		// Results of different kinds all fit in int64_t: pointers are reduced to 0 or 1, refusals
		// stay -1. The pitch rows can be followed by hand: 100 rounds up to 128 at an alignment of
		// 32, and a tiled pitch spans four lines, so 128 * 4 = 512.
		int64_t expected;
	} rows[] = {
	        {"GetData without chunks", [] { return int64_t(AL_Buffer_GetData(chunkless_buffer().get()) != nullptr); }, 0},
	        {"GetSize without chunks", [] { return int64_t(AL_Buffer_GetSize(chunkless_buffer().get())); }, 0},
	        {"GetDataChunk(-1)", [] { return int64_t(AL_Buffer_GetDataChunk(one_chunk_buffer().get(), -1) != nullptr); }, 0},
	        {"GetDataChunk(3)", [] { return int64_t(AL_Buffer_GetDataChunk(one_chunk_buffer().get(), 3) != nullptr); }, 0},
	        {"GetSizeChunk(-1)", [] { return int64_t(AL_Buffer_GetSizeChunk(one_chunk_buffer().get(), -1)); }, 0},
	        {"GetPhysicalAddressChunk(3)", [] { return int64_t(AL_Buffer_GetPhysicalAddressChunk(one_chunk_buffer().get(), 3)); }, 0},
	        {"two records of a kind: the first added is found", [] { return found_of_two(false); }, 1},
	        {"after removing the first, the second", [] { return found_of_two(true); }, 2},
	        {"Unref from 1 releases once", [] { return releases_after_unref_from(1, count_release); }, 1},
	        {"Unref from 2 does not release", [] { return releases_after_unref_from(2, count_release); }, 0},
	        {"a null release callback is silent", [] { return releases_after_unref_from(1, nullptr); }, 0},
	        {"AddSection on a full record", [] { return int64_t(AL_StreamMetaData_AddSection(sections({0, 0}, 2).get(), 0, 1, 0, 1, 1)); }, -1},
	        {"uNumSection after adding to a full record",
	         [] {
		         StreamPtr meta = sections({0, 0}, 2);
		         // The record already holds its 2 sections, so both kinds of insertion must be
		         // refused without moving the count; a higher count would claim a section beyond
		         // the capacity.
		         AL_StreamMetaData_AddSection(meta.get(), 0, 1, 0, 1, 1);
		         AL_StreamMetaData_AddSeiSection(meta.get(), 1, 0, 1, 6);
		         return int64_t(meta->uNumSection);
	         },
	         2},
	        {"a record of capacity 0 does not exist", [] { return int64_t(AL_StreamMetaData_Create(0) != nullptr); }, 0},
	        {"SEI after AUD and SPS: at 2, the slice at 3", [] { return sei_and_slice_positions({kConfig, kConfig, 0}); }, 23},
	        {"SEI without parameter sets: at 0, the slice at 1", [] { return sei_and_slice_positions({0}); }, 1},
	        {"the inserted SEI's flag",
	         [] {
		         StreamPtr meta = sections({kConfig, 0}, 4);
		         int sei = AL_StreamMetaData_AddSeiSection(meta.get(), 1, 0, 1, 6);
		         // The returned position is used as an index unchecked, which needs the insertion
		         // to succeed: capacity 4 with two sections leaves room.
		         return int64_t(meta->pSections[sei].uFlags);
	         },
	         kSei},
	        {"ComputeRndPitch(100, 8, raster, 32)", [] { return int64_t(ComputeRndPitch(100, 8, AL_FB_RASTER, 32)); }, 128},
	        {"ComputeRndPitch(100, 10, raster, 32)", [] { return int64_t(ComputeRndPitch(100, 10, AL_FB_RASTER, 32)); }, 224},
	        {"ComputeRndPitch(100, 8, 32x4, 64)", [] { return int64_t(ComputeRndPitch(100, 8, AL_FB_TILE_32x4, 64)); }, 512},
	        {"ComputeRndPitch(100, 10, 64x4, 64)", [] { return int64_t(ComputeRndPitch(100, 10, AL_FB_TILE_64x4, 64)); }, 640},
	        {"default allocator's physical address",
	         [] {
		         TAllocator *allocator = AL_GetDefaultAllocator();
		         int64_t fixed = allocator->vtable->pfnGetPhysicalAddr(allocator, nullptr);
		         int dummy;
		         // A null handle and a real one must give the same address. If they differ, -1 is
		         // returned, which can't match the expected 32.
		         if (allocator->vtable->pfnGetPhysicalAddr(allocator, &dummy) != fixed)
			         return int64_t(-1);
		         return fixed;
	         },
	         32},
	        {"Dequeue(0) on an empty FIFO", [] { return dequeue_from_empty(); }, 0},
	        {"a 19th Queue(0) into Init(18)", [] { return fifo_after_filling(18, 18); }, 0},
	        {"an 18th Queue(0) into Init(18)", [] { return fifo_after_filling(18, 17); }, 1},
	};
	// clang-format on
	for (const Row &row : rows)
		EXPECT_EQ(row.value(), row.expected) << row.what;
}

} // namespace

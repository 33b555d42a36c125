/*
 * Checks how plane descriptions attached to a buffer turn into addresses, pitches and chunk
 * indexes, and how the record behind them is created, copied and released. The buffer tests create
 * a buffer without planes, then add chunks together with their descriptions, then query by plane
 * id; the order matters because a query before the first chunk answers -1 or null. An allocator
 * that counts live allocations shows that refused calls leave nothing behind and that destroying
 * the buffer gives its chunks back. The record tests work on the pixel metadata directly, through
 * its clone and destroy function pointers.
 */
#include <gtest/gtest.h>

#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "tests/vov/video/alcodec/support/counting_allocator.h"

namespace {

using namespace alcodec_test;

// Read from the lowest byte up, the value is the ASCII text NV12.
constexpr TFourCC kNv12 = 0x3231564E;
constexpr TDimension kSize = {64, 48};

// NV12 64x48: luma then chroma, four-word entries as the pool configurations hold them.
constexpr TPlaneDescription kNv12Planes[] = {
        {AL_PLANE_Y, 0, 64, 64 * 48},
        {AL_PLANE_UV, 64 * 48, 64, 64 * 24},
};

TEST(PixMapBuffer, PlanesLieInTheirChunk)
{
	CountingAllocator counting;
	TBuffer *buf = AL_PixMapBuffer_Create(counting.allocator(), nullptr, kSize, kNv12);
	ASSERT_NE(buf, nullptr);
	EXPECT_EQ(AL_PixMapBuffer_GetPlaneChunkIdx(buf, AL_PLANE_Y), -1);
	EXPECT_EQ(AL_PixMapBuffer_GetPlaneAddress(buf, AL_PLANE_Y), nullptr);
	// 4608 bytes hold both planes exactly: 64 x 48 = 3072 for luma and 64 x 24 = 1536 for chroma,
	// which therefore starts at byte 3072.
	ASSERT_EQ(AL_PixMapBuffer_Allocate_And_AddPlanes(buf, 64 * 72, 0, nullptr, kNv12Planes, 2,
	                                                 "PixMapBuf"),
	          1);

	uint8_t *chunk = AL_Buffer_GetData(buf);
	AL_PADDR physical = AL_Buffer_GetPhysicalAddress(buf);
	EXPECT_EQ(AL_PixMapBuffer_GetPlaneAddress(buf, AL_PLANE_Y), chunk);
	EXPECT_EQ(AL_PixMapBuffer_GetPlaneAddress(buf, AL_PLANE_UV), chunk + 64 * 48);
	EXPECT_EQ(AL_PixMapBuffer_GetPlanePhysicalAddress(buf, AL_PLANE_UV), physical + 64 * 48);
	EXPECT_EQ(AL_PixMapBuffer_GetPlanePitch(buf, AL_PLANE_UV), 64);
	EXPECT_EQ(AL_PixMapBuffer_GetPlaneChunkIdx(buf, AL_PLANE_UV), 0);
	// Two ids that are valid but have no plane yet, and the two values just outside 0..3, answer
	// alike: null, 0 and 0.
	for (int absent : {int(AL_PLANE_MAP_Y), int(AL_PLANE_MAP_UV), -1, 4}) {
		EXPECT_EQ(AL_PixMapBuffer_GetPlaneAddress(buf, absent), nullptr) << absent;
		EXPECT_EQ(AL_PixMapBuffer_GetPlanePhysicalAddress(buf, absent), 0u) << absent;
		EXPECT_EQ(AL_PixMapBuffer_GetPlanePitch(buf, absent), 0) << absent;
	}
	EXPECT_EQ(AL_PixMapBuffer_GetPlaneChunkIdx(buf, 4), -1);

	// A second chunk carries the maps.
	const TPlaneDescription maps[] = {{AL_PLANE_MAP_Y, 0, 16, 256},
	                                  {AL_PLANE_MAP_UV, 256, 16, 128}};
	// 384 is 256 + 128, the two map planes back to back. The test never frees this handle: after a
	// successful add the buffer owns it, as the zero live count at the end confirms.
	AL_HANDLE map_chunk = counting.allocator()->vtable->pfnAlloc(counting.allocator(), 384);
	ASSERT_EQ(AL_PixMapBuffer_AddPlanes(buf, map_chunk, 384, 0, nullptr, maps, 2), 1);
	EXPECT_EQ(AL_PixMapBuffer_GetPlaneChunkIdx(buf, AL_PLANE_MAP_UV), 1);
	EXPECT_EQ(AL_PixMapBuffer_GetPlaneAddress(buf, AL_PLANE_MAP_UV),
	          AL_Buffer_GetDataChunk(buf, 1) + 256);

	EXPECT_EQ(AL_PixMapBuffer_GetFourCC(buf), kNv12);
	EXPECT_EQ(AL_PixMapBuffer_SetFourCC(buf, 1), 1);
	EXPECT_EQ(AL_PixMapBuffer_GetFourCC(buf), 1u);
	EXPECT_EQ(AL_PixMapBuffer_GetDimension(buf).iHeight, 48);
	EXPECT_EQ(AL_PixMapBuffer_SetDimension(buf, {32, 16}), 1);
	EXPECT_EQ(AL_PixMapBuffer_GetDimension(buf).iWidth, 32);
	AL_Buffer_Destroy(buf);
	EXPECT_EQ(counting.live(), 0u);
}

// A plane id outside 0..3 and an empty chunk on the heap allocator fail without a trace.
TEST(PixMapBuffer, RefusalsAddNothing)
{
	CountingAllocator counting;
	TBuffer *buf = AL_PixMapBuffer_Create(counting.allocator(), nullptr, kSize, kNv12);
	// The first description is valid and 3072 + 64 bytes fit in 4096, so only the id of the second
	// can cause the refusal. The luma must not stay behind half added.
	for (int bad_id : {4, -1}) {
		const TPlaneDescription planes[] = {{AL_PLANE_Y, 0, 64, 3072},
		                                    {bad_id, 3072, 64, 64}};
		EXPECT_EQ(AL_PixMapBuffer_Allocate_And_AddPlanes(buf, 4096, 0, nullptr, planes, 2,
		                                                 "p"),
		          0);
		// A refused add leaves the handle with the caller, who has to free it.
		AL_HANDLE handle = counting.allocator()->vtable->pfnAlloc(counting.allocator(), 16);
		EXPECT_EQ(AL_PixMapBuffer_AddPlanes(buf, handle, 16, 0, nullptr, planes, 2), 0);
		counting.allocator()->vtable->pfnFree(counting.allocator(), handle);
	}
	EXPECT_EQ(buf->iChunkCnt, 0);
	EXPECT_EQ(AL_PixMapBuffer_GetPlaneChunkIdx(buf, AL_PLANE_Y), -1);
	EXPECT_EQ(AL_PixMapBuffer_Allocate_And_AddPlanes(buf, 4096, 0, nullptr, nullptr, 2, "p"),
	          0);
	AL_Buffer_Destroy(buf);

	TBuffer *heap = AL_PixMapBuffer_Create(AL_GetDefaultAllocator(), nullptr, kSize, kNv12);
	EXPECT_EQ(AL_PixMapBuffer_Allocate_And_AddPlanes(heap, 4608, 1, nullptr, kNv12Planes, 2,
	                                                 "PixMapBuf"),
	          0);
	EXPECT_EQ(heap->iChunkCnt, 0);
	AL_Buffer_Destroy(heap);

	// Without a pixel-map record every call answers "none".
	TBuffer *plain = AL_Buffer_Create(AL_GetDefaultAllocator(), nullptr);
	EXPECT_EQ(
	        AL_PixMapBuffer_Allocate_And_AddPlanes(plain, 64, 0, nullptr, kNv12Planes, 2, "p"),
	        0);
	EXPECT_EQ(AL_PixMapBuffer_GetPlaneChunkIdx(plain, AL_PLANE_Y), -1);
	EXPECT_EQ(AL_PixMapBuffer_GetDimension(plain).iWidth, 0);
	EXPECT_EQ(AL_PixMapBuffer_SetDimension(plain, kSize), 0);
	EXPECT_EQ(AL_PixMapBuffer_GetFourCC(plain), 0u);
	EXPECT_EQ(AL_PixMapBuffer_SetFourCC(plain, kNv12), 0);
	AL_Buffer_Destroy(plain);
	EXPECT_EQ(counting.live(), 0u);
}

TEST(PixMapMetaData, CreateAndClone)
{
	TPixMapMetaData *meta = AL_PixMapMetaData_Create(kSize, {0, 0, 64}, {0, 3072, 64}, kNv12);
	ASSERT_NE(meta, nullptr);
	EXPECT_EQ(meta->tMeta.eType, uint32_t(AL_META_TYPE_PIXEL));
	EXPECT_EQ(meta->tPlanes[AL_PLANE_MAP_Y].iChunkIdx, -1);
	EXPECT_EQ(AL_PixMapMetaData_GetOffsetY(meta), 0);
	// The cast back from the embedded header to the whole record holds only while tMeta is its
	// first member.
	auto *copy = reinterpret_cast<TPixMapMetaData *>(meta->tMeta.MetaClone(&meta->tMeta));
	meta->tPlanes[AL_PLANE_UV].iOffset = 1;
	EXPECT_EQ(copy->tPlanes[AL_PLANE_UV].iOffset, 3072);
	EXPECT_EQ(copy->tDim.iWidth, 64);
	EXPECT_EQ(copy->tFourCC, kNv12);
	copy->tMeta.MetaDestroy(&copy->tMeta);

	// A plane with a chunk index no buffer has is absent, not another chunk.
	TBuffer *buf =
	        AL_Buffer_Create_And_Allocate(AL_GetDefaultAllocator(), 64, 0, nullptr, nullptr);
	// 256 cut down to 8 bits would be 0, the chunk this buffer does have.
	meta->tPlanes[AL_PLANE_Y].iChunkIdx = 256;
	// From here the record goes with the buffer, so no MetaDestroy follows for it.
	AL_Buffer_AddMetaData(buf, &meta->tMeta);
	EXPECT_EQ(AL_PixMapBuffer_GetPlaneAddress(buf, AL_PLANE_Y), nullptr);
	AL_Buffer_Destroy(buf);

	TPixMapMetaData *empty = AL_PixMapMetaData_CreateEmpty(kNv12);
	EXPECT_EQ(empty->tDim.iWidth, 0);
	for (const TPlane &plane : empty->tPlanes) {
		EXPECT_EQ(plane.iChunkIdx, -1);
		EXPECT_EQ(plane.iPitch, 0);
	}
	empty->tMeta.MetaDestroy(&empty->tMeta);
}

TEST(PixMapMetaDataDeathTest, TheLumaLiesBeforeTheChroma)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	TPixMapMetaData *meta = AL_PixMapMetaData_Create(kSize, {0, 4096, 64}, {0, 0, 64}, kNv12);
	// The luma offset 4096 lies past the chroma offset 0. The assertion fires in a child process,
	// so the parent still has to destroy the record.
	EXPECT_DEATH(AL_PixMapMetaData_GetOffsetY(meta), "Assertion `.*' failed");
	meta->tMeta.MetaDestroy(&meta->tMeta);
}

} // namespace

// The sizes of a channel's hardware buffers.
#include <gtest/gtest.h>

#include "al_enc_settings.h"
#include "src/vov/video/alcodec/lib_common/fbc_map_size.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_rec_buffer.h"

namespace {

TEST(BufferSizes, BlocksAndCodedPictureBounds)
{
	// Partial blocks count as whole: 1080 / 16 = 67.5 gives 68 rows, so 120 x 68 = 8160. In the
	// same way 60 x 34 = 2040 and 30 x 17 = 510.
	EXPECT_EQ(GetNumBlocks16(1920, 1080), 8160u);
	EXPECT_EQ(GetNumBlocks32(1920, 1080), 2040u);
	EXPECT_EQ(GetNumBlocks64(1920, 1080), 510u);
	EXPECT_EQ(GetNumBlocks(1920, 1080, 4), 8160u);
	EXPECT_EQ(GetNumBlocks16(1, 1), 1u);
	EXPECT_EQ(GetNumBlocks16(0, 1080), 0u);

	EXPECT_EQ(AL_GetMaxPictureBytes(1920, 1080, AL_CHROMA_4_2_0, 8), 913920u);
	EXPECT_EQ(AL_GetMaxPictureBytesHevc(1920, 1080, AL_CHROMA_4_2_0, 8), 510u * 2560);
	// The picture bound plus 512 and another 512 for each of the 68 block rows: 913920 + 35328 =
	// 949248.
	EXPECT_EQ(AL_GetMaxNalSize(1920, 1080, AL_CHROMA_4_2_0, 8), 949248u);
	EXPECT_EQ(AL_GetMaxNalSizeByCodec(AL_CODEC_AVC, 1920, 1080, AL_CHROMA_4_2_0, 8, 40, 100),
	          913920u + 512 + 512 * 68);
	EXPECT_EQ(AL_GetMaxNalSizeByCodec(AL_CODEC_AVC, 1920, 1080, AL_CHROMA_4_2_0, 8, 40, 66),
	          913920u + 512 + 512 * 200);
	EXPECT_EQ(AL_GetMaxNalSizeByCodec(AL_CODEC_HEVC, 1920, 1080, AL_CHROMA_4_2_0, 8, 51, 1),
	          510u * 2560 + 512 + 512 * 200);
	EXPECT_EQ(AL_GetMaxNalSizeByCodec(AL_CODEC_JPEG, 1920, 1080, AL_CHROMA_4_2_0, 8, 0, 0),
	          913920u + 1024);
}

TEST(BufferSizes, SizesBeyond32BitsSaturate)
{
	// 1048576 blocks of 7168 bytes: the 32-bit product would wrap to 3 GiB.
	EXPECT_EQ(AL_GetMaxPictureBytes(65535, 65535, AL_CHROMA_4_4_4, 16), 0xFFFFFFFFu);
	EXPECT_EQ(AL_GetMaxNalSize(65535, 65535, AL_CHROMA_4_4_4, 16), 0xFFFFFFFFu);
	// One byte a sample already puts the luma at 4294836225, just 131070 below the 32-bit limit,
	// so adding 4:2:2 chroma has to clamp.
	EXPECT_EQ(GetRasterFrameSize(65535, 65535, 10, AL_CHROMA_4_2_2, true), 0xFFFFFFFFu);
	EXPECT_EQ(AL_GetAllocSizeSrc(65535, 65535, 10, AL_CHROMA_4_2_2, 0), 0xFFFFFFFFu);
}

TEST(BufferSizes, WorkBuffersOfAChannel)
{
	EXPECT_EQ(AL_GetAllocSizeEP1(), 25600u);
	EXPECT_EQ(AL_GetAllocSizeEP2(1920, 1080, AL_CODEC_AVC), 8256u);
	EXPECT_EQ(AL_GetAllocSizeEP2(1920, 1080, AL_CODEC_JPEG), 8256u);
	EXPECT_EQ(AL_GetAllocSizeEP2(1920, 1080, AL_CODEC_HEVC), 16448u);
	EXPECT_EQ(AL_GetAllocSizeEP3(), 5248u);
	EXPECT_EQ(AL_GetAllocSizeEP3PerCore(), 5152u);
	EXPECT_EQ(AL_GetAllocSizeSRD(1920, 1080, 5), 60u * 34 * 64);
	EXPECT_EQ(AL_GetAllocSizeSRD(1900, 1080, 4), 120u * 68 * 16);
	// 16 bytes an entry and 16 entries on top. A 32x32 block takes 4 entries, a 64x64 block 16,
	// and an AVC 16x16 block 2.
	EXPECT_EQ(AL_GetAllocSize_MV(1920, 1080, 5, AL_CODEC_HEVC), 16u * (4 * 2040 + 16));
	EXPECT_EQ(AL_GetAllocSize_MV(1920, 1080, 4, AL_CODEC_AVC), 16u * (8160 * 2 + 16));
	EXPECT_EQ(AL_GetAllocSize_MV(1920, 1080, 6, AL_CODEC_HEVC), 16u * (16 * 510 + 16));
	// With the flag set the size is the samples of the block plus 32: 256 + 128 + 32 = 416, with
	// 4:2:2 chroma 256 + 256 + 32 = 544, and without chroma 288.
	EXPECT_EQ(GetLcuCompDataSize(16, 8, AL_CHROMA_4_2_0, true), 416u);
	EXPECT_EQ(GetLcuCompDataSize(16, 8, AL_CHROMA_4_2_0, false), 1312u);
	EXPECT_EQ(GetLcuCompDataSize(16, 8, AL_CHROMA_4_2_2, true), 544u);
	EXPECT_EQ(GetLcuCompDataSize(16, 8, AL_CHROMA_MONO, true), 288u);
	EXPECT_EQ(AL_GetAllocSize_CompData(1920, 1080, 16, 8, AL_CHROMA_4_2_0, true), 8160u * 416);
	EXPECT_EQ(AL_GetAllocSize_CompMap(1920, 1080, 16, 2, false), 16u * 8160);
	EXPECT_EQ(AL_GetAllocSize_CompMap(1920, 1080, 16, 2, true), 2u * 68 * 32);
	EXPECT_EQ(AL_GetAllocSize_SliceLcus(1920, 1080, 1, 1, 5), 32u * 2040);
	// The sum 4 x 261 = 1044 is rounded up to a multiple of 32, giving 1056; with 4 as the fourth
	// argument 4 x 1029 = 4116 becomes 4128.
	EXPECT_EQ(AL_GetAllocSize_SliceLcus(64, 64, 8, 1, 5), 1056u); // 4 x (4 + 256 + 1)
	EXPECT_EQ(AL_GetAllocSize_SliceLcus(64, 64, 8, 4, 5), 4128u); // 4 x (4 + 1024 + 1)
}

TEST(BufferSizes, SliceRowTablesHoldEveryCoresRowsOfEverySlice)
{
	// A row takes 4 bytes, and the table of one core and slice is rounded up to 128 before it is
	// multiplied. For 127 rows, 33 x 4 = 132 becomes 256, and 2 x 2 x 256 = 1024; 32 rows would
	// fit in 128 and halve the result.
	struct Case {
		int rows, slices, cores;
		uint32_t size;
	} cases[] = {
	        {68, 1, 1, 384},   // 272 bytes
	        {127, 2, 2, 1024}, // 33 rows a core and slice, not 32
	        {34, 3, 4, 3 * 4 * 128},
	        {1, 1, 4, 4 * 128}, // (1 + 6) / 4 = 1 row
	};
	for (const Case &c : cases)
		EXPECT_EQ(AL_GetAllocSize_SliceRows(c.rows, c.slices, c.cores), c.size)
		        << c.rows << " rows, " << c.slices << " slices, " << c.cores << " cores";
}

TEST(BufferSizes, SourceFrames)
{
	// Bit 0 means compression only in the tiled modes 4 to 7; mode 1 is still an uncompressed
	// raster. Among the tiled modes bit 1 picks 32x4 tiles over 64x4.
	struct Mode {
		uint32_t mode;
		AL_EFbStorageMode storage;
		bool compressed;
	} modes[] = {
	        {0, AL_FB_RASTER, false},    {1, AL_FB_RASTER, false},
	        {4, AL_FB_TILE_64x4, false}, {5, AL_FB_TILE_64x4, true},
	        {6, AL_FB_TILE_32x4, false}, {7, AL_FB_TILE_32x4, true},
	};
	for (const Mode &m : modes) {
		EXPECT_EQ(AL_GetSrcStorageMode(m.mode), m.storage) << m.mode;
		EXPECT_EQ(AL_IsSrcCompressed(m.mode), m.compressed) << m.mode;
	}
	// A tiled pitch spans four lines: 1920 x 4 = 7680. That is why a pitch of 7680 gives the same
	// luma size below as a raster pitch of 1920.
	EXPECT_EQ(AL_EncGetMinPitch(1920, 8, AL_FB_TILE_64x4), 7680);
	EXPECT_EQ(AL_EncGetMinPitchAlias(1921, 8, AL_FB_RASTER), 1936);
	EXPECT_EQ(AL_GetAllocSizeSrc_Y(0, 1920, 1080), 2073600u);
	EXPECT_EQ(AL_GetAllocSizeSrc_Y(4, 7680, 1080), 2073600u);
	EXPECT_EQ(AL_GetAllocSizeSrc_UV(0, 1920, 1080, AL_CHROMA_4_2_0), 1036800u);
	EXPECT_EQ(AL_GetAllocSizeSrc_UV(0, 1920, 1080, AL_CHROMA_4_2_2), 2073600u);
	EXPECT_EQ(AL_GetAllocSizeSrc_UV(0, 1920, 1080, AL_CHROMA_MONO), 0u);
	EXPECT_EQ(AL_GetAllocSizeSrc_MapY(1920, 1080, 4), 0u);
	// 1080 / 4 = 270 tile rows, each with 32 bytes of map for 64x4 tiles and 64 bytes for 32x4
	// tiles.
	EXPECT_EQ(AL_GetAllocSizeSrc_MapY(1920, 1080, 5), 270u * 32);
	EXPECT_EQ(AL_GetAllocSizeSrc_MapY(1920, 1080, 7), 270u * 64);
	// A source mode that is odd without compression has no maps, not an assertion.
	EXPECT_EQ(AL_GetAllocSizeSrc_MapY(1920, 1080, 1), 0u);
	EXPECT_EQ(AL_GetAllocSizeSrc_MapUV(1920, 1080, 5, AL_CHROMA_4_2_0), 135u * 32);
	EXPECT_EQ(AL_GetAllocSizeSrc(1920, 1080, 8, AL_CHROMA_4_2_0, 0), 3110400u);
	EXPECT_EQ(AL_GetAllocSizeSrc(1920, 1080, 8, AL_CHROMA_4_2_0, 5), 3110400u + 8640 + 4320);
}

TEST(BufferSizes, CompressionMaps)
{
	EXPECT_EQ(AL_GetFbcMapPitch(1920, AL_FB_TILE_32x4), 64u);
	EXPECT_EQ(AL_GetFbcMapPitch(4097, AL_FB_TILE_64x4), 64u);
	EXPECT_EQ(AL_GetFbcMapSize(AL_CHROMA_4_2_0, 1920, 1088, AL_FB_TILE_64x4),
	          272u * 32 * 3 / 2);
	EXPECT_EQ(AL_GetFbcMapSize(AL_CHROMA_4_2_2, 1920, 1088, AL_FB_TILE_32x4), 272u * 64 * 2);
	// The last argument aligns the height: 1080 becomes 1088 for 16, which is 272 tile rows, and
	// stays 1080 for 8, which is 270.
	EXPECT_EQ(GetAlignedFbcMapSize(AL_CHROMA_MONO, 1920, 1080, 16), 272u * 32);
	EXPECT_EQ(GetAlignedFbcMapSize(AL_CHROMA_MONO, 1920, 1080, 8), 270u * 32);
}

TEST(BufferSizes, ReconstructedFrames)
{
	// The height is rounded up to 1088: 1920 x 1088 x 3 / 2 = 3133440. Ten bits take 5/4 of that,
	// and the maps add 272 x 32 x 3 / 2 = 13056.
	EXPECT_EQ(GetRasterFrameSize(1920, 1080, 8, AL_CHROMA_4_2_0, false), 3133440u);
	EXPECT_EQ(GetRasterFrameSize(1920, 1080, 10, AL_CHROMA_4_2_0, false), 3916800u);
	EXPECT_EQ(GetRasterFrameSize(1920, 1080, 8, AL_CHROMA_MONO, false), 2088960u);
	EXPECT_EQ(GetRasterFrameSize(1920, 1080, 8, AL_CHROMA_4_2_2, false), 4177920u);
	EXPECT_EQ(GetRasterFrameSize(1920, 1080, 8, AL_CHROMA_4_2_0, true), 3133440u + 13056);
	EXPECT_EQ(AL_EncRecBuffer_GetPitch(8, 1920), 7680u);
	// 1921 samples need 31 tiles, and a 64x4 tile at 10 bits is 256 x 10 / 8 = 320 bytes.
	EXPECT_EQ(AL_EncRecBuffer_GetPitch(10, 1921), 31u * 320);

	// Luma, chroma, luma map and chroma map follow one another. The codec flag moves the chroma
	// map, because the luma map before it has 272 rows for AVC and 270 otherwise.
	struct Plane {
		AL_EPlaneId id;
		bool avc;
		int32_t offset, pitch;
	} planes[] = {
	        {AL_PLANE_Y, true, 0, 7680},
	        {AL_PLANE_UV, true, 2088960, 7680},
	        {AL_PLANE_MAP_Y, true, 3133440, 32},
	        {AL_PLANE_MAP_UV, true, 3133440 + 272 * 32, 32},
	        {AL_PLANE_MAP_UV, false, 3133440 + 270 * 32, 32},
	};
	for (const Plane &p : planes) {
		// The size has to come back as 99, because the call fills in offset and pitch only.
		TPlaneDescription desc = {p.id, -1, -1, 99};
		AL_EncRecBuffer_FillPlaneDesc(&desc, 1920, 1080, AL_CHROMA_4_2_0, 8, p.avc);
		EXPECT_EQ(desc.iOffset, p.offset) << p.id;
		EXPECT_EQ(desc.iPitch, p.pitch) << p.id;
		EXPECT_EQ(desc.iSize, 99) << p.id;
	}
}

TEST(BufferSizesDeath, KindsWithoutASizeStopTheProcess)
{
	EXPECT_DEATH(AL_GetFbcMapPitch(1920, AL_FB_RASTER), "Assertion `0' failed");
	EXPECT_DEATH(AL_GetFbcMapSize(AL_CHROMA_4_2_0, 64, 64, AL_EFbStorageMode(1)),
	             "Assertion `0' failed");
	EXPECT_DEATH(AL_GetAllocSizeEP2(64, 64, 2), "Assertion `0' failed");
	EXPECT_DEATH(AL_GetAllocSize_MV(64, 64, 3, AL_CODEC_AVC), "Assertion `0' failed");
	EXPECT_DEATH(GetChromaAllocSize(AL_CHROMA_4_4_4, 64), "Assertion `0' failed");
	TPlaneDescription desc = {4, 0, 0, 0};
	EXPECT_DEATH(AL_EncRecBuffer_FillPlaneDesc(&desc, 64, 64, AL_CHROMA_4_2_0, 8, true),
	             "Assertion `0' failed");
}

} // namespace

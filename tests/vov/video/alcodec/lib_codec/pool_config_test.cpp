/*
 * Checks the arithmetic that turns encoder settings into buffer pool configurations: how many
 * buffers, how large, and how planes lie inside them. The stream tests build settings with
 * settings_at, change the field under test and read the result through stream_config. The source
 * tests fill a TEncSrcInfo, from settings or by hand, and compare plane offsets and sizes with the
 * total. No pool is created here, so a huge size costs no memory.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "src/vov/video/alcodec/lib_codec/pool_config.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"

namespace {

// One picture size and B count with the buffer count and byte size expected for them.
struct StreamCase {
	uint16_t width;
	uint16_t height;
	uint8_t num_b;
	uint32_t num_buf;
	uint32_t buf_size;
};

// Pins the fields the tests rely on after the defaults are filled in, so the expected sizes hold
// whatever those defaults are. Source and encoded size are equal, and both rates are 700000.
TEncSettings settings_at(uint16_t width, uint16_t height)
{
	TEncSettings settings;
	AL_Settings_SetDefaults(&settings);
	TEncChanParam &ch = settings.tChParam[0];
	ch.uEncWidth = ch.uSrcWidth = width;
	ch.uEncHeight = ch.uSrcHeight = height;
	ch.tRCParam.uMaxBitRate = 700000;
	ch.tRCParam.uTargetBitRate = 700000;
	ch.tRCParam.pMaxPictureSize[0] = 0;
	ch.tGopParam.uNumB = 0;
	return settings;
}

TBufPoolConfig stream_config(TEncSettings const &settings)
{
	TBufPoolConfig config;
	AL_GetStreamBufPoolConfig(&config, &settings, 0, 0, 1);
	EXPECT_STREQ(config.debugName, "stream");
	EXPECT_NE(config.pMetaData, nullptr);
	// The config call hands over a metadata record that the caller must destroy. The returned copy
	// still carries the old pointer, so callers may read the counts and sizes but must not follow
	// pMetaData.
	config.pMetaData->MetaDestroy(config.pMetaData);
	return config;
}

TEST(StreamPoolConfig, SizesAt700kbits)
{
	// A smaller picture does not mean a smaller buffer: 16x8 expects 661376 bytes, 1280x720 only
	// 453632. Two B pictures raise the count from 1 to 3 and leave the size alone.
	const StreamCase cases[] = {
	        {1920, 1080, 0, 1, 949248}, {1280, 720, 0, 1, 453632}, {640, 480, 0, 1, 159232},
	        {320, 240, 0, 1, 278912},   {16, 8, 0, 1, 661376},     {1920, 1080, 2, 3, 949248},
	};
	for (const StreamCase &c : cases) {
		TEncSettings settings = settings_at(c.width, c.height);
		settings.tChParam[0].tGopParam.uNumB = c.num_b;
		TBufPoolConfig config = stream_config(settings);
		EXPECT_EQ(config.uNumBuf, c.num_buf) << c.width << "x" << c.height;
		EXPECT_EQ(config.zBufSize, c.buf_size) << c.width << "x" << c.height;
	}
}

TEST(StreamPoolConfig, SubFrameSplitsEachPictureIntoItsSlices)
{
	TEncSettings settings = settings_at(1920, 1080);
	settings.tChParam[0].bSubframeLatency = 1;
	settings.tChParam[0].uNumSlices = 4;
	TBufPoolConfig config = stream_config(settings);
	EXPECT_EQ(config.uNumBuf, 4u);
	// Four slices give four buffers, each a quarter of the picture's size plus 8192: 237312 + 8192
	// = 245504.
	EXPECT_EQ(config.zBufSize, 949248u / 4 + 8192);

	// Zero slices count as one, so the division by the slice count stays defined: one buffer of
	// 949248 + 8192 = 957440.
	settings.tChParam[0].uNumSlices = 0;
	config = stream_config(settings);
	EXPECT_EQ(config.uNumBuf, 1u);
	EXPECT_EQ(config.zBufSize, 949248u + 8192);
}

TEST(StreamPoolConfig, HugeRatesSaturate)
{
	TEncSettings settings = settings_at(1920, 1080);
	settings.tChParam[0].tRCParam.uMaxBitRate = UINT32_MAX;
	settings.tChParam[0].tRCParam.uTargetBitRate = UINT32_MAX;
	settings.tChParam[0].tRCParam.pMaxPictureSize[0] = UINT32_MAX;
	TBufPoolConfig config = stream_config(settings);
	EXPECT_EQ(config.zBufSize % 32, 0u);
	// The bound is worked out in 64 bits, since UINT32_MAX * 6 alone would overflow 32. It comes
	// to 644245094 bytes, which a wrapped size would miss.
	EXPECT_GE(uint64_t(config.zBufSize), uint64_t(UINT32_MAX) * 6 / 5 / 8);

	// One and a half times the largest target rate passes 32 bits.
	settings = settings_at(16, 8);
	// Only the target rate is raised; the maximum stays at 700000. One and a half times UINT32_MAX
	// is 6442450942, so the product needs 64 bits although the final size fits in 32.
	settings.tChParam[0].tRCParam.uTargetBitRate = UINT32_MAX;
	EXPECT_EQ(stream_config(settings).zBufSize, 4026536960u);
}

TEST(SrcPoolConfig, Nv12PlanesFollowTheRowCount)
{
	TEncSettings settings = settings_at(1920, 1080);
	TEncSrcInfo info;
	AL_GetSrcInfo(&info, &settings);
	EXPECT_EQ(info.iWidth, 1920);
	EXPECT_EQ(info.iHeight, 1080);

	TPixMapBufPoolConfig config;
	// The row count 1088 replaces the picture's 1080: luma takes 1920 * 1088 = 2088960 bytes,
	// chroma half of that, 1044480, and starts where luma ends. Together they make 3133440.
	AL_GetSrcBufPoolConfig(&config, &info, 0, 2, -1, 1088, 0);
	EXPECT_EQ(config.uFourCC, AL_FOURCC('N', 'V', '1', '2'));
	EXPECT_STREQ(config.debugName, "PixBuf");
	EXPECT_EQ(config.uNumBuf, 2u);
	ASSERT_EQ(config.iNbPlanes, 2);
	const TPlaneDescription luma{0, 0, 1920, 2088960};
	const TPlaneDescription chroma{1, 2088960, 1920, 1044480};
	for (auto [got, want] :
	     {std::pair{config.tPlanesDesc[0], luma}, {config.tPlanesDesc[1], chroma}}) {
		EXPECT_EQ(got.ePlaneId, want.ePlaneId);
		EXPECT_EQ(got.iOffset, want.iOffset);
		EXPECT_EQ(got.iPitch, want.iPitch);
		EXPECT_EQ(got.iSize, want.iSize);
	}
	EXPECT_EQ(config.zBufSize, 3133440u);

	// A row count of -1 falls back to the picture's own height: 1920 * 1080 * 3 / 2 = 3110400.
	AL_GetSrcBufPoolConfig(&config, &info, 0, 2, -1, -1, 0);
	EXPECT_EQ(config.zBufSize, 3110400u);
}

TEST(SrcPoolConfig, PlanesPastTheSignedRangeGetARefusedSize)
{
	// Luma alone needs at least 65535 * 65535 = 4294836225 bytes, more than a signed 32-bit plane
	// size can hold, so the total becomes AL_POOL_MAX_BUF_SIZE instead of a wrapped sum.
	TEncSrcInfo info{65535, 65535, 8, AL_CHROMA_4_2_0};
	TPixMapBufPoolConfig config;
	AL_GetSrcBufPoolConfig(&config, &info, 0, 1, -1, -1, 0);
	EXPECT_EQ(config.zBufSize, AL_POOL_MAX_BUF_SIZE);

	info = TEncSrcInfo{100, 30, 8, AL_CHROMA_4_2_0};
	AL_GetSrcBufPoolConfig(&config, &info, 0, 1, -1, -1, 0);
	EXPECT_EQ(config.zBufSize,
	          uint32_t(config.tPlanesDesc[0].iSize + config.tPlanesDesc[1].iSize));
}

TEST(SrcPoolConfig, CompressedSourcesAddTheirMaps)
{
	TEncSettings settings = settings_at(1920, 1080);
	TEncSrcInfo info;
	AL_GetSrcInfo(&info, &settings);
	TPixMapBufPoolConfig config;
	AL_GetSrcBufPoolConfig(&config, &info, 5, 1, -1, -1, 0);
	ASSERT_EQ(config.iNbPlanes, 4);
	// The running total is 64 bits wide, so a wrap in the 32-bit fields would show as a mismatch.
	// Each plane must start exactly where the one before it ends, with no gap.
	uint64_t total = 0;
	for (int i = 0; i < 4; ++i) {
		EXPECT_EQ(config.tPlanesDesc[i].ePlaneId, i);
		EXPECT_EQ(uint64_t(config.tPlanesDesc[i].iOffset), total);
		total += uint32_t(config.tPlanesDesc[i].iSize);
	}
	EXPECT_EQ(config.zBufSize, total);
}

TEST(SrcPoolConfig, OutsideStride)
{
	const TFourCC nv12 = AL_FOURCC('N', 'V', '1', '2');
	// A stride of -1 means none is imposed. A given stride replaces the computed pitch but may not
	// be below it: 2048 is taken, 1600 stops on the assertion.
	EXPECT_EQ(ComputeYPitch(1920, nv12, -1), 1920);
	EXPECT_EQ(ComputeYPitch(1920, nv12, 2048), 2048);
	EXPECT_DEATH(ComputeYPitch(1920, nv12, 1600), "extStride >= iPitch");
}

TEST(QpExtPoolConfig, OnlyForQpTables)
{
	TEncSettings settings = settings_at(1920, 1080);
	TBufPoolConfig config;
	// Three buffers are asked for, yet the default mode must give a count and size of 0. The same
	// config is then filled again, so the second call has to overwrite both.
	AL_GetQpExtBufPoolConfig(&config, &settings, &settings.tChParam[0], 3, 0);
	EXPECT_EQ(config.uNumBuf, 0u);
	EXPECT_EQ(config.zBufSize, 0u);
	settings.eQpCtrlMode = 1;
	AL_GetQpExtBufPoolConfig(&config, &settings, &settings.tChParam[0], 3, 0);
	EXPECT_EQ(config.uNumBuf, 3u);
	EXPECT_STREQ(config.debugName, "qp-ext");
	EXPECT_GT(config.zBufSize, 0u);
}

} // namespace

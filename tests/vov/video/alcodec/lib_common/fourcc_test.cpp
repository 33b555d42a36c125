// The FourCC table, the encoder's source and reconstructed choices, and the plane sizes a picture's
// FourCC decides.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "src/vov/video/alcodec/lib_common/fourcc.h"
#include "src/vov/video/alcodec/lib_common/pixmap_meta.h"
#include "src/vov/video/alcodec/lib_common_enc/ip_enc_fourcc.h"
#include "tests/support/capture.h"

namespace {

using zercam::test::written_to_stderr_by;

TFourCC fourcc(const char *name)
{
	// Characters are taken in reading order and anything after the fourth is ignored, so every
	// name in these tests is exactly four long.
	return AL_FOURCC(name[0], name[1], name[2], name[3]);
}

std::string name_of(TFourCC code)
{
	// The initialiser zeroes all five bytes and the copy fills only four, so the last byte ends
	// the string. Copying in memory order gives back a readable name only if AL_FOURCC puts the
	// first character at the lowest address.
	char name[5] = {};
	std::memcpy(name, &code, 4);
	return name;
}

// The round trip below covers only the names listed here, so a code added to the library needs an
// entry. In the tiled names, the case tables below tie T to plain and C to compressed tiles, 6 to
// 64x4 and 5 to 32x4, then 0, 2 or m to 4:2:0, 4:2:2 or monochrome, and 8 or A to 8 or 10 bits.
const char *const kAllFourCC[] = {
        "I420", "IYUV", "YV12", "I422", "YV16", "I0AL", "I2AL", "NV12", "NV16", "P010",
        "P210", "Y800", "Y010", "T608", "T628", "T6m8", "T60A", "T62A", "T6mA", "T508",
        "T528", "T5m8", "T50A", "T52A", "T5mA", "C608", "C628", "C6m8", "C60A", "C62A",
        "C6mA", "C508", "C528", "C5m8", "C50A", "C52A", "C5mA",
};

TEST(FourCC, EveryCodeSurvivesARoundTripButItsTwins)
{
	for (const char *name : kAllFourCC) {
		TPicFormat format;
		// A failed lookup ends the test here, since the format would not be worth converting back.
		ASSERT_TRUE(AL_GetPicFormat(fourcc(name), &format)) << name;
		EXPECT_EQ(format.b10bPacked, 0) << name;
		// The way back sees only the format, so two codes with equal formats can yield just one
		// name. IYUV therefore returns as I420, and YV16 as I422.
		std::string back = name_of(AL_GetFourCC(format));
		if (std::string(name) == "IYUV")
			EXPECT_EQ(back, "I420");
		else if (std::string(name) == "YV16")
			EXPECT_EQ(back, "I422");
		else
			EXPECT_EQ(back, name);
	}
}

TEST(FourCC, PropertiesOfEachKind)
{
	// Pixel size is in bytes for one sample: 1 at 8 bits, 2 at 10 bits. The last two columns are
	// the chroma divisors across and down, so 4:2:0 has 2 and 2, 4:2:2 has 2 and 1, and monochrome
	// has 1 and 1.
	struct Case {
		const char *name;
		AL_EChromaMode chroma;
		int bits;
		AL_EFbStorageMode storage;
		bool compressed, semi_planar, tiled, mono;
		int pixel_size, horizontal, vertical;
	} cases[] = {
	        {"I420", AL_CHROMA_4_2_0, 8, AL_FB_RASTER, false, false, false, false, 1, 2, 2},
	        {"NV12", AL_CHROMA_4_2_0, 8, AL_FB_RASTER, false, true, false, false, 1, 2, 2},
	        {"P210", AL_CHROMA_4_2_2, 10, AL_FB_RASTER, false, true, false, false, 2, 2, 1},
	        {"Y800", AL_CHROMA_MONO, 8, AL_FB_RASTER, false, false, false, true, 1, 1, 1},
	        {"T62A", AL_CHROMA_4_2_2, 10, AL_FB_TILE_64x4, false, true, true, false, 2, 2, 1},
	        {"C5m8", AL_CHROMA_MONO, 8, AL_FB_TILE_32x4, true, false, true, true, 1, 1, 1},
	        {"C508", AL_CHROMA_4_2_0, 8, AL_FB_TILE_32x4, true, true, true, false, 1, 2, 2},
	};
	for (const Case &c : cases) {
		TFourCC code = fourcc(c.name);
		EXPECT_EQ(AL_GetChromaMode(code), c.chroma) << c.name;
		EXPECT_EQ(AL_GetBitDepth(code), c.bits) << c.name;
		EXPECT_EQ(AL_GetStorageMode(code), c.storage) << c.name;
		EXPECT_EQ(AL_IsCompressed(code), c.compressed) << c.name;
		EXPECT_EQ(AL_IsSemiPlanar(code), c.semi_planar) << c.name;
		EXPECT_EQ(AL_IsTiled(code), c.tiled) << c.name;
		EXPECT_EQ(AL_IsMonochrome(code), c.mono) << c.name;
		EXPECT_FALSE(AL_Is10bPacked(code)) << c.name;
		EXPECT_EQ(AL_GetPixelSize(code), c.pixel_size) << c.name;
		// No row expects 0, so a call that left either output unwritten would fail the checks.
		int horizontal = 0, vertical = 0;
		AL_GetSubsampling(code, &horizontal, &vertical);
		EXPECT_EQ(horizontal, c.horizontal) << c.name;
		EXPECT_EQ(vertical, c.vertical) << c.name;
	}
	// Neither struct is initialised and memcmp also compares any padding, so the lookup has to
	// write both structs alike byte for byte, not just field by field.
	TPicFormat yv16, i422;
	ASSERT_TRUE(AL_GetPicFormat(fourcc("YV16"), &yv16));
	ASSERT_TRUE(AL_GetPicFormat(fourcc("I422"), &i422));
	EXPECT_EQ(yv16.eChromaOrder, AL_C_ORDER_U_V);
	EXPECT_EQ(std::memcmp(&yv16, &i422, sizeof yv16), 0);
}

TEST(FourCC, AnUnknownCodeIsReportedWithAZeroedFormat)
{
	TPicFormat format;
	// The fill makes every field non-zero beforehand, so the zeros checked below can only come
	// from the failed lookup itself.
	std::memset(&format, 0xA5, sizeof format);
	EXPECT_EQ(written_to_stderr_by(
	                  [&] { EXPECT_FALSE(AL_GetPicFormat(fourcc("ABCD"), &format)); }),
	          "Unknown fourCC\n");
	EXPECT_EQ(format.eChromaMode, 0u);
	EXPECT_EQ(format.uBitDepth, 0);
	EXPECT_EQ(format.eStorageMode, 0u);
	EXPECT_EQ(format.eChromaOrder, 0u);
	EXPECT_EQ(format.bCompressed, 0);
	// Code 0 is unknown too, yet the queries still answer: one byte a sample, and monochrome. The
	// capture keeps what they write to stderr out of the test's output, and its text is not
	// checked.
	written_to_stderr_by([&] {
		EXPECT_EQ(AL_GetPixelSize(0), 1);
		EXPECT_TRUE(AL_IsMonochrome(0));
	});
}

TEST(FourCC, TheEncodersSourceAndReconstructedFormats)
{
	// Rows with source set go through the source functions and the others through the
	// reconstructed ones. The storage column is passed on only for source rows.
	struct Case {
		bool source;
		AL_EChromaMode chroma;
		uint8_t bits;
		AL_EFbStorageMode storage;
		bool compressed;
		const char *expected;
	} cases[] = {
	        {true, AL_CHROMA_4_2_0, 8, AL_FB_RASTER, false, "NV12"},
	        {true, AL_CHROMA_4_2_2, 10, AL_FB_TILE_64x4, true, "C62A"},
	        {true, AL_CHROMA_MONO, 8, AL_FB_RASTER, false, "Y800"},
	        {true, AL_CHROMA_4_2_0, 10, AL_FB_TILE_32x4, false, "T50A"},
	        {false, AL_CHROMA_4_2_0, 8, AL_FB_TILE_64x4, false, "T608"},
	        {false, AL_CHROMA_4_2_0, 8, AL_FB_TILE_64x4, true, "C608"},
	        {false, AL_CHROMA_MONO, 10, AL_FB_TILE_64x4, false, "T6mA"},
	};
	for (const Case &c : cases) {
		TPicFormat format;
		if (c.source) {
			AL_EncGetSrcPicFormat(&format, c.chroma, c.bits, c.storage, c.compressed);
			EXPECT_EQ(name_of(AL_EncGetSrcFourCC(format)), c.expected);
		} else {
			AL_EncGetRecPicFormat(&format, c.chroma, c.bits, c.compressed);
			// The reconstructed call takes no storage mode, so 64x4 tiles have to be its own
			// choice. Only compression then separates T608 from C608.
			EXPECT_EQ(format.eStorageMode, AL_FB_TILE_64x4);
			EXPECT_EQ(name_of(AL_GetRecFourCC(format)), c.expected);
		}
	}
}

TEST(FourCCDeath, FormatsWithoutACodeStopTheProcess)
{
	TPicFormat packed;
	AL_GetPicFormat(fourcc("I0AL"), &packed);
	// I0AL itself has a code, but no listed code gives a packed format, so setting this one flag
	// leaves a format that nothing matches. EXPECT_DEATH runs the call in a child process, so the
	// test goes on afterwards.
	packed.b10bPacked = 1;
	EXPECT_DEATH(AL_GetFourCC(packed), "Unknown picture format");
	TPicFormat planar;
	// I420 has chroma in separate planes, while an encoder source must be semi-planar unless it is
	// monochrome. The bars are escaped because the expected text is a regular expression.
	AL_GetPicFormat(fourcc("I420"), &planar);
	EXPECT_DEATH(AL_EncGetSrcFourCC(planar),
	             "picFmt.eChromaMode == AL_CHROMA_MONO \\|\\| picFmt.eChromaOrder == "
	             "AL_C_ORDER_SEMIPLANAR");
	TPicFormat raster;
	// NV12 is semi-planar but raster, so it is the storage check that stops this call.
	AL_GetPicFormat(fourcc("NV12"), &raster);
	EXPECT_DEATH(AL_GetRecFourCC(raster), "picFmt.eStorageMode == AL_FB_TILE_64x4");
}

struct MetaDeleter {
	// The metadata is released through the destroy function it carries, which takes the embedded
	// tMeta and not the outer struct. unique_ptr skips the deleter when creation returned null.
	void operator()(TPixMapMetaData *meta) const { meta->tMeta.MetaDestroy(&meta->tMeta); }
};
using MetaPtr = std::unique_ptr<TPixMapMetaData, MetaDeleter>;

MetaPtr pixmap(const char *name, int width, int height, int luma_pitch, int chroma_offset,
               int chroma_pitch)
{
	// Luma starts at offset 0, so the caller decides only where chroma lies relative to it.
	return MetaPtr(AL_PixMapMetaData_Create({width, height}, {0, 0, luma_pitch},
	                                        {0, chroma_offset, chroma_pitch}, fourcc(name)));
}

TEST(PixMapSizes, LumaAndChromaBytesByFourCC)
{
	// NV12 has 64 x 48 = 3072 luma bytes and 64 x 24 = 1536 of chroma. I420 reaches the same 1536
	// with two planes of 32 x 24. In T608 a 256-byte pitch spans a row of tiles 4 lines high, so
	// 48 lines make 12 rows of luma and 6 of chroma. Y800 has no chroma even though a chroma pitch
	// is given.
	struct Case {
		const char *name;
		int width, height, luma_pitch, chroma_pitch;
		int64_t luma, chroma;
	} cases[] = {
	        {"NV12", 64, 48, 64, 64, 3072, 1536},
	        {"Y800", 64, 48, 64, 64, 3072, 0},
	        {"I420", 64, 48, 64, 32, 3072, 1536},
	        {"I422", 64, 48, 64, 32, 3072, 3072},
	        {"NV16", 64, 48, 64, 64, 3072, 3072},
	        {"T608", 64, 48, 256, 256, 3072, 1536},
	        {"C628", 64, 48, 256, 256, 3072, 3072},
	        // Beyond 32 bits: a 65535-line picture of 65536-byte lines.
	        {"NV16", 65536, 65535, 65536, 65536, 4294901760, 4294901760},
	};
	for (const Case &c : cases) {
		// A chroma offset of 0 overlaps luma, which the size queries accept; only the offset query
		// tested below checks it.
		MetaPtr meta = pixmap(c.name, c.width, c.height, c.luma_pitch, 0, c.chroma_pitch);
		ASSERT_TRUE(meta);
		EXPECT_EQ(AL_PixMapMetaData_GetLumaSize(meta.get()), c.luma) << c.name;
		EXPECT_EQ(AL_PixMapMetaData_GetChromaSize(meta.get()), c.chroma) << c.name;
	}
}

TEST(PixMapSizes, TheChromaPlaneLiesBeyondTheLumaPlane)
{
	// Luma ends at 64 x 48 = 3072, and chroma may start exactly there. The temporary pointer lives
	// until the end of the full expression, so get() stays valid during the call.
	EXPECT_EQ(AL_PixMapMetaData_GetOffsetUV(pixmap("NV12", 64, 48, 64, 3072, 64).get()), 3072);
	EXPECT_EQ(AL_PixMapMetaData_GetOffsetUV(pixmap("T608", 64, 48, 256, 3072, 256).get()),
	          3072);
}

TEST(PixMapSizesDeath, AChromaPlaneInsideTheLumaPlaneStopsTheProcess)
{
	// One byte less than 3072 puts the start of chroma on the last luma byte.
	EXPECT_DEATH(AL_PixMapMetaData_GetOffsetUV(pixmap("NV12", 64, 48, 64, 3071, 64).get()),
	             "iLumaEnd <= pMeta->tPlanes\\[AL_PLANE_UV\\].iOffset");
}

} // namespace

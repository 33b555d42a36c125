/*
 * Translates FourCC codes to picture formats and back through one table built at compile time.
 * Both directions scan that table from the start. The getters for a single property fetch the
 * whole format and read one field of it, so for an unknown code they print the message and answer
 * from a zeroed format. AL_IsKnownFourCC searches the same table without printing.
 */
#include "src/vov/video/alcodec/lib_common/fourcc.h"

#include <array>
#include <cstdio>

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

struct FourCCFormat {
	TFourCC tFourCC;
	TPicFormat tPicFormat;
};

// 13 raster rows plus 2 kinds * 2 tilings * 2 depths * 3 samplings = 24 tiled ones. Change it
// together with the rows: one row too many stops the constant evaluation, while one too few leaves
// a zeroed row that would match code 0.
constexpr size_t kNumFourCC = 37;

// Takes exactly four characters: with the terminator they fill the array of five, and a literal of
// another length does not compile.
constexpr TFourCC code(const char (&name)[5])
{
	return AL_FOURCC(name[0], name[1], name[2], name[3]);
}

// Searched in order: the first row of a format gives its code.
constexpr std::array<FourCCFormat, kNumFourCC> make_table()
{
	std::array<FourCCFormat, kNumFourCC> table{};
	size_t n = 0;
	auto add = [&](TFourCC tFourCC, AL_EChromaMode eChromaMode, uint8_t uBitDepth,
	               AL_EFbStorageMode eStorage, AL_EChromaOrder eOrder, bool bCompressed) {
		// The order of the adds is the order of the search, as n only grows.
		table[n++] = {tFourCC,
		              {uint32_t(eChromaMode), uBitDepth, uint32_t(eStorage),
		               uint32_t(eOrder), uint8_t(bCompressed), 0}};
	};
	add(code("I420"), AL_CHROMA_4_2_0, 8, AL_FB_RASTER, AL_C_ORDER_U_V, false);
	// Same format as I420, so IYUV is understood as a code, but a lookup by format stops at the
	// row above and answers I420.
	add(code("IYUV"), AL_CHROMA_4_2_0, 8, AL_FB_RASTER, AL_C_ORDER_U_V, false);
	add(code("YV12"), AL_CHROMA_4_2_0, 8, AL_FB_RASTER, AL_C_ORDER_V_U, false);
	add(code("I422"), AL_CHROMA_4_2_2, 8, AL_FB_RASTER, AL_C_ORDER_U_V, false);
	add(code("YV16"), AL_CHROMA_4_2_2, 8, AL_FB_RASTER, AL_C_ORDER_U_V, false);
	add(code("I0AL"), AL_CHROMA_4_2_0, 10, AL_FB_RASTER, AL_C_ORDER_U_V, false);
	add(code("I2AL"), AL_CHROMA_4_2_2, 10, AL_FB_RASTER, AL_C_ORDER_U_V, false);
	add(code("NV12"), AL_CHROMA_4_2_0, 8, AL_FB_RASTER, AL_C_ORDER_SEMIPLANAR, false);
	add(code("NV16"), AL_CHROMA_4_2_2, 8, AL_FB_RASTER, AL_C_ORDER_SEMIPLANAR, false);
	add(code("P010"), AL_CHROMA_4_2_0, 10, AL_FB_RASTER, AL_C_ORDER_SEMIPLANAR, false);
	add(code("P210"), AL_CHROMA_4_2_2, 10, AL_FB_RASTER, AL_C_ORDER_SEMIPLANAR, false);
	add(code("Y800"), AL_CHROMA_MONO, 8, AL_FB_RASTER, AL_C_ORDER_NO_CHROMA, false);
	add(code("Y010"), AL_CHROMA_MONO, 10, AL_FB_RASTER, AL_C_ORDER_NO_CHROMA, false);
	// The tiled formats, "T" then their compressed twins "C"; each 64x4 ("6") then 32x4 ("5"),
	// each 4:2:0, 4:2:2 and monochrome at 8 bits ("8") then the same at 10 bits ("A").
	struct Tiling {
		char cName;
		AL_EFbStorageMode eStorage;
	};
	struct Sampling {
		char cName;
		AL_EChromaMode eChromaMode;
		AL_EChromaOrder eOrder;
	};
	constexpr Tiling kTilings[] = {{'6', AL_FB_TILE_64x4}, {'5', AL_FB_TILE_32x4}};
	constexpr Sampling kSamplings[] = {{'0', AL_CHROMA_4_2_0, AL_C_ORDER_SEMIPLANAR},
	                                   {'2', AL_CHROMA_4_2_2, AL_C_ORDER_SEMIPLANAR},
	                                   {'m', AL_CHROMA_MONO, AL_C_ORDER_NO_CHROMA}};
	// The first code made is "T608" (64x4, 4:2:0, 8 bits, not compressed) and the last is "C5mA"
	// (32x4, monochrome, 10 bits, compressed).
	for (char cKind : {'T', 'C'})
		for (const Tiling &tiling : kTilings)
			for (uint8_t uBitDepth : {8, 10})
				for (const Sampling &sampling : kSamplings)
					add(AL_FOURCC(cKind, tiling.cName, sampling.cName,
					              uBitDepth == 8 ? '8' : 'A'),
					    sampling.eChromaMode, uBitDepth, tiling.eStorage,
					    sampling.eOrder, cKind == 'C');
	return table;
}

constexpr std::array<FourCCFormat, kNumFourCC> kFourCCFormats = make_table();

// Compares member by member, so padding in the structure cannot spoil a match. Every member has to
// agree for a format to have a code.
bool same(const TPicFormat &a, const TPicFormat &b)
{
	return a.eChromaMode == b.eChromaMode && a.uBitDepth == b.uBitDepth &&
	       a.eStorageMode == b.eStorageMode && a.eChromaOrder == b.eChromaOrder &&
	       a.bCompressed == b.bCompressed && a.b10bPacked == b.b10bPacked;
}

// The pointer leads into the constant table, so it stays valid and must not be freed; null means
// that no row has the code.
const FourCCFormat *find_row(TFourCC tFourCC)
{
	for (const FourCCFormat &row : kFourCCFormats)
		if (row.tFourCC == tFourCC)
			return &row;
	return nullptr;
}

TPicFormat format_of(TFourCC tFourCC)
{
	// May stay uninitialised here and the result below may be ignored, because AL_GetPicFormat
	// writes the format on failure too.
	TPicFormat tPicFormat;
	AL_GetPicFormat(tFourCC, &tPicFormat);
	return tPicFormat;
}

} // namespace

extern "C" {

bool AL_GetPicFormat(TFourCC tFourCC, TPicFormat *pPicFormat)
{
	if (const FourCCFormat *pRow = find_row(tFourCC)) {
		*pPicFormat = pRow->tPicFormat;
		return true;
	}
	*pPicFormat = TPicFormat{};
	std::fprintf(stderr, "Unknown fourCC\n");
	return false;
}

bool AL_IsKnownFourCC(TFourCC tFourCC)
{
	return find_row(tFourCC) != nullptr;
}

TFourCC AL_GetFourCC(TPicFormat tPicFormat)
{
	for (const FourCCFormat &row : kFourCCFormats)
		if (same(row.tPicFormat, tPicFormat))
			return row.tFourCC;
	// If the assertion lets execution go on, the caller receives code 0, which is the code of no
	// row.
	AL_Assert(0 && "Unknown picture format");
	return 0;
}

AL_EChromaMode AL_GetChromaMode(TFourCC tFourCC)
{
	return AL_EChromaMode(format_of(tFourCC).eChromaMode);
}

uint8_t AL_GetBitDepth(TFourCC tFourCC)
{
	return format_of(tFourCC).uBitDepth;
}

AL_EFbStorageMode AL_GetStorageMode(TFourCC tFourCC)
{
	return AL_EFbStorageMode(format_of(tFourCC).eStorageMode);
}

bool AL_IsCompressed(TFourCC tFourCC)
{
	return format_of(tFourCC).bCompressed;
}

bool AL_IsSemiPlanar(TFourCC tFourCC)
{
	return format_of(tFourCC).eChromaOrder == AL_C_ORDER_SEMIPLANAR;
}

bool AL_IsTiled(TFourCC tFourCC)
{
	// Everything but raster counts, so both tile sizes do, compressed or not.
	return format_of(tFourCC).eStorageMode != AL_FB_RASTER;
}

bool AL_IsMonochrome(TFourCC tFourCC)
{
	return format_of(tFourCC).eChromaMode == AL_CHROMA_MONO;
}

bool AL_Is10bPacked(TFourCC tFourCC)
{
	return format_of(tFourCC).b10bPacked;
}

int AL_GetPixelSize(TFourCC tFourCC)
{
	// A 10-bit sample takes a whole 16-bit word. An unknown code has depth 0 and so answers 1.
	return format_of(tFourCC).uBitDepth > 8 ? 2 : 1;
}

void AL_GetSubsampling(TFourCC tFourCC, int *pHorizontal, int *pVertical)
{
	switch (AL_GetChromaMode(tFourCC)) {
	case AL_CHROMA_4_2_0:
		*pHorizontal = 2;
		*pVertical = 2;
		break;
	case AL_CHROMA_4_2_2:
		*pHorizontal = 2;
		*pVertical = 1;
		break;
	// Monochrome ends up here, being the one chroma mode of the table without a case above; its
	// factors of 1 keep divisions by them harmless.
	default:
		*pHorizontal = 1;
		*pVertical = 1;
		break;
	}
}
}

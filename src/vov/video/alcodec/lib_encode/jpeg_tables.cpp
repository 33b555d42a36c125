/*
 * Builds the tables the JPEG core reads from EP1. Quantisation tables are scaled by quality and
 * stored with their reciprocals; Huffman specifications are expanded into per-symbol codes and
 * passed through a bounds-checked word writer. The two builders work on separate areas whose
 * offsets depend on chroma and lossless mode, so both must be called with the same chroma setting
 * for one buffer. Neither clears the buffer beforehand.
 */
#include "src/vov/video/alcodec/lib_encode/jpeg_tables.h"

#include <algorithm>
#include <array>

#include "src/vov/video/alcodec/lib_common/zig_zag.h"
#include "src/vov/video/alcodec/lib_encode/jpeg_std_tables.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

using alcodec::jpeg::HuffmanSpec;

constexpr int kQuantBytes = 64;
constexpr int kReciprocalBytes = 64 * 2;
// After the code entries the core expects room it leaves zero.
constexpr int kTrailingZeroWords = 22;
constexpr int kLosslessGapWords = 6;
constexpr int kDcSymbols = 12;

// A write cursor over EP1. Words go out byte by byte, least significant first, so the layout does
// not depend on the host's byte order; the buffer stays owned by the caller.
class Ep1Writer {
public:
	Ep1Writer(TBufferEP *pEP, uint32_t uOffset)
	        : m_pBase(reinterpret_cast<uint8_t *>(pEP->tMD.pVirtualAddr)),
	          m_uSize(pEP->tMD.uSize), m_uPos(uOffset)
	{}

	void put_word(uint32_t uWord)
	{
		// Widened to 64 bits so a position near the top of the range cannot wrap past the check.
		AL_Assert(uint64_t(m_uPos) + 4 <= m_uSize);
		for (int i = 0; i < 4; i++)
			m_pBase[m_uPos + uint32_t(i)] = uint8_t(uWord >> (8 * i));
		m_uPos += 4;
	}

	void put_zero_words(int iCount)
	{
		for (int i = 0; i < iCount; i++)
			put_word(0);
	}

private:
	uint8_t *m_pBase;
	uint32_t m_uSize;
	uint32_t m_uPos;
};

// The 16 counts four to a word, the first in the most significant byte.
void put_bits(Ep1Writer &out, const HuffmanSpec &spec)
{
	for (int w = 0; w < 4; w++)
		out.put_word(uint32_t(spec.bits[4 * w]) << 24 |
		             uint32_t(spec.bits[4 * w + 1]) << 16 |
		             uint32_t(spec.bits[4 * w + 2]) << 8 | spec.bits[4 * w + 3]);
}

// A symbol's code (T.81 Annex C) and the symbol after it in HUFFVAL.
struct CodeEntry {
	uint8_t uLength;
	uint16_t uCode;
	uint8_t uNext;
};

// Indexes the result by symbol, not by code order. Codes count up within a length and are doubled
// on moving to the next: counts 0, 1, 5, 1 give 00 at length 2, 010 to 110 at length 3 and 1110 at
// length 4. Symbols absent from HUFFVAL keep length 0.
std::array<CodeEntry, 256> code_entries(const HuffmanSpec &spec)
{
	std::array<CodeEntry, 256> entries{};
	size_t k = 0;
	uint32_t uCode = 0;
	for (int length = 1; length <= 16; length++) {
		for (int i = 0; i < spec.bits[length - 1]; i++, k++, uCode++) {
			// The last symbol has no successor and gets 0xFF.
			uint8_t uNext = k + 1 < spec.huffval.size() ? spec.huffval[k + 1] : 0xFF;
			entries[spec.huffval[k]] = {uint8_t(length), uint16_t(uCode), uNext};
		}
		uCode <<= 1;
	}
	return entries;
}

void put_entry(Ep1Writer &out, const CodeEntry &entry)
{
	// Length 0 marks a symbol the specification gives no code; it would also underflow the length
	// field below.
	AL_Assert(entry.uLength != 0);
	// The length is stored less one: length 3, code 010 and next symbol 2 give 0x02000202.
	out.put_word(uint32_t(entry.uLength - 1) << 24 | uint32_t(entry.uCode) << 8 | entry.uNext);
}

void put_dc_entries(Ep1Writer &out, const HuffmanSpec &spec)
{
	std::array<CodeEntry, 256> entries = code_entries(spec);
	for (int category = 0; category < kDcSymbols; category++)
		put_entry(out, entries[size_t(category)]);
}

// Sizes 1 to 10 by run 0 to 15, then ZRL and EOB.
void put_ac_entries(Ep1Writer &out, const HuffmanSpec &spec)
{
	std::array<CodeEntry, 256> entries = code_entries(spec);
	for (int size = 1; size <= 10; size++)
		for (int run = 0; run < 16; run++)
			put_entry(out, entries[size_t(run << 4 | size)]);
	// These two symbols lie outside the size loop because their size nibble is 0; with them the
	// table has 162 entries.
	put_entry(out, entries[0xF0]);
	put_entry(out, entries[0x00]);
}

void put_quant_table(TBufferEP *pEP, const uint8_t *pBase, int iScale, uint32_t uTableOffset,
                     uint32_t uReciprocalOffset)
{
	uint8_t *pBuf = reinterpret_cast<uint8_t *>(pEP->tMD.pVirtualAddr);
	for (int k = 0; k < 64; k++) {
		int raster = alcodec::kZigZag8x8[size_t(k)];
		// Rounds to nearest: base 16 at scale 50 gives 850 / 100 = 8. The lower clamp keeps the
		// divisor below from being zero.
		int d = std::clamp((pBase[raster] * iScale + 50) / 100, 1, 255);
		pBuf[uTableOffset + uint32_t(k)] = uint8_t(d);
		// A rounded 65536 / d, less one so that d = 1 still fits 16 bits as 65535; d = 8 gives
		// 8191.
		uint16_t uReciprocal = uint16_t((d / 2 + 65536) / d - 1);
		pBuf[uReciprocalOffset + uint32_t(2 * raster)] = uint8_t(uReciprocal);
		pBuf[uReciprocalOffset + uint32_t(2 * raster) + 1] = uint8_t(uReciprocal >> 8);
	}
}

} // namespace

extern "C" {

void JpegBuildQuantTables(int iQuality, bool bChroma, TBufferEP *pEP)
{
	int q = std::clamp(iQuality, 1, 100);
	// Quality 25 gives 200 percent, 50 gives 100 and 75 gives 50. At 100 the scale is 0, and the
	// clamp turns every entry into 1.
	int iScale = q < 50 ? 5000 / q : 200 - 2 * q;
	int iTables = bChroma ? 2 : 1;
	// The total is 384 bytes with chroma and 192 without, the very offsets at which the Huffman
	// part starts.
	AL_Assert(pEP->tMD.uSize >= uint32_t(iTables * (kQuantBytes + kReciprocalBytes)));
	uint32_t uReciprocals = uint32_t(iTables * kQuantBytes);
	put_quant_table(pEP, alcodec::jpeg::kLumaQuant, iScale, 0, uReciprocals);
	if (bChroma)
		put_quant_table(pEP, alcodec::jpeg::kChromaQuant, iScale, kQuantBytes,
		                uReciprocals + kReciprocalBytes);
}

void JpegBuildHuffmanTables(bool bChroma, bool bLossless, TBufferEP *pEP)
{
	using namespace alcodec::jpeg;
	uint32_t uOffset = bLossless ? 0
	                   : bChroma ? AL_JPEG_HUFFMAN_OFFSET_CHROMA
	                             : AL_JPEG_HUFFMAN_OFFSET_MONO;
	Ep1Writer out(pEP, uOffset);
	out.put_word(1);
	out.put_word(0);
	if (bLossless) {
		put_bits(out, kDcLuma);
		if (bChroma)
			put_bits(out, kDcChroma);
		put_dc_entries(out, kDcLuma);
		// Written without chroma too, so lossless monochrome ends in 6 + 22 = 28 zero words.
		out.put_zero_words(kLosslessGapWords);
		if (bChroma)
			put_dc_entries(out, kDcChroma);
	} else {
		// All the count words come before any code entries, and in lossy mode AC precedes DC in
		// both groups.
		put_bits(out, kAcLuma);
		put_bits(out, kDcLuma);
		if (bChroma) {
			put_bits(out, kAcChroma);
			put_bits(out, kDcChroma);
		}
		put_ac_entries(out, kAcLuma);
		put_dc_entries(out, kDcLuma);
		if (bChroma) {
			put_ac_entries(out, kAcChroma);
			put_dc_entries(out, kDcChroma);
		}
	}
	out.put_zero_words(kTrailingZeroWords);
}

void setDensity(uint32_t eAspectRatio, uint16_t *pXDensity, uint16_t *pYDensity)
{
	switch (eAspectRatio) {
	case 0:
	case 3:
		*pXDensity = 16;
		*pYDensity = 9;
		return;
	case 2:
		*pXDensity = 4;
		*pYDensity = 3;
		return;
	default:
		// Square pixels, as a video stream takes any ratio it does not know.
		*pXDensity = 1;
		*pYDensity = 1;
		return;
	}
}
}
